#pragma once
// Identifiers of Zelnor's resources, commands and controls.

// Dialogs, strings, icons.
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128

// Controls of the main dialog.
#define IDC_LOAD_DATA 1000
#define IDC_OPEN_DETECTOR 1004
#define IDC_SAVE_BBS 1005
#define IDC_THRESHOLD 1007
#define IDC_PED_DETECTION 1008
#define IDC_STOP 1009
#define IDC_OPEN_CAMERA 1010
#define IDC_OFFSET 1011

// System-menu command of the About box.
#define IDM_ABOUTBOX 0x0010
