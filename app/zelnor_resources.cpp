/*
 * Holds two dialog layouts, a menu string and a small icon as plain C++ values. File-local helpers
 * build the dialogs and the icon, and ZelnorResources gathers them into one constant module that
 * its callers share. The About box and the icon are tied by IDR_MAINFRAME, so both uses must
 * change together.
 */
#include "app/zelnor_resources.h"

#include "app/resource.h"

namespace {

constexpr DWORD kButton = WS_TABSTOP;
// ES_AUTOHSCROLL lets typing go on past the edge of these 40-unit boxes, where a single-line edit
// would otherwise stop taking characters.
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL;

DialogTemplate about_box() {
    // The OK button ends at 113 + 50 = 163 of 170 across and 41 + 14 = 55 of 62 down, a margin of
    // 7 both ways. SS_NOPREFIX keeps an ampersand in its text literal.
    return DialogTemplate{
        IDD_ABOUTBOX, "About Zelnor", 170, 62, "MS Shell Dlg", 8,
        DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
        {
            {IDC_STATIC, ControlKind::StaticIcon, nullptr, 14, 14, 21, 20, SS_ICON, IDR_MAINFRAME},
            {IDC_STATIC, ControlKind::StaticText, "Zelnor, Version 1.0", 42, 14, 114, 8, SS_NOPREFIX},
            {IDC_STATIC, ControlKind::StaticText, "Pedestrian detector",
             42, 26, 114, 8, 0},
            {IDOK, ControlKind::DefPushButton, "OK", 113, 41, 50, 14, WS_TABSTOP},
        }};
}

DialogTemplate main_dialog() {
    // In Win32 dialogs the row order is the Tab order, so Open Camera comes after Stop although it
    // sits higher, at 68 against 143.
    return DialogTemplate{
        IDD_MAIN_DIALOG, "Zelnor", 320, 200, "MS Shell Dlg", 8,
        DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_APPWINDOW,
        {
            {IDOK, ControlKind::DefPushButton, "OK", 209, 179, 50, 14, kButton},
            {IDCANCEL, ControlKind::PushButton, "Cancel", 262, 179, 50, 14, kButton},
            {IDC_LOAD_DATA, ControlKind::PushButton, "Load Data", 255, 14, 50, 14, kButton},
            {IDC_STATIC, ControlKind::StaticPicture, nullptr, 7, 7, 237, 165, SS_BLACKRECT},
            {IDC_OPEN_DETECTOR, ControlKind::PushButton, "Open Detector", 253, 32, 55, 14, kButton},
            {IDC_SAVE_BBS, ControlKind::PushButton, "Save BBs", 256, 50, 50, 14, kButton},
            {IDC_THRESHOLD, ControlKind::Edit, nullptr, 261, 87, 40, 14, kEdit},
            {IDC_PED_DETECTION, ControlKind::PushButton, "Ped Detection", 255, 124, 50, 14, kButton},
            {IDC_STOP, ControlKind::PushButton, "Stop", 255, 143, 50, 14, kButton},
            {IDC_OPEN_CAMERA, ControlKind::PushButton, "Open Camera", 256, 68, 50, 14, kButton},
            {IDC_OFFSET, ControlKind::Edit, nullptr, 262, 105, 40, 14, kEdit},
        }};
}

// A walking figure in a yellow detection box on a dark tile, 32 x 32.
IconResource application_icon() {
    // Each character is one pixel, looked up in the palette after the rows, so a new letter needs
    // an entry there. Colours read as alpha, red, green, blue: 0xFFFFFF00 is opaque yellow, and
    // the dot's zero alpha leaves the border transparent.
    return IconResource{
        IDR_MAINFRAME,
        {
        "................................",
        ".dddddddddddddddddddddddddddddd.",
        ".dddddddddddddddddddddddddddddd.",
        ".ddddddyyyyyyyyyyyyyyyyyydddddd.",
        ".ddddddyyyyyyyyyyyyyyyyyydddddd.",
        ".ddddddyydrrrrdddddddddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyyddddwwwwwwddddyydddddd.",
        ".ddddddyyddddwwwwwwddddyydddddd.",
        ".ddddddyyddddwwwwwwddddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyyddddwwwwwwddddyydddddd.",
        ".ddddddyydddwwwwwwwwdddyydddddd.",
        ".ddddddyydddwdwwwwdwdddyydddddd.",
        ".ddddddyyddwddwwwwddwddyydddddd.",
        ".ddddddyyddwddwwwwddwddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyydddddwwwwdddddyydddddd.",
        ".ddddddyyddddwwddwwddddyydddddd.",
        ".ddddddyyddddwwddwwddddyydddddd.",
        ".ddddddyydddwwddddwwdddyydddddd.",
        ".ddddddyydddwwddddwwdddyydddddd.",
        ".ddddddyyddwwddddddwwddyydddddd.",
        ".ddddddyyddwwddddddwwddyydddddd.",
        ".ddddddyyyyyyyyyyyyyyyyyydddddd.",
        ".ddddddyyyyyyyyyyyyyyyyyydddddd.",
        ".dddddddddddddddddddddddddddddd.",
        ".dddddddddddddddddddddddddddddd.",
        "................................",
        },
        {{'.', 0x00000000u}, {'d', 0xFF1E2A3Cu}, {'y', 0xFFFFFF00u}, {'w', 0xFFF2F2F2u}, {'r', 0xFFFF2020u}}};
}

}  // namespace

const ResourceModule& ZelnorResources() {
    // Built once, on the first call, and kept until program exit, so the returned reference stays
    // valid.
    static const ResourceModule module{
        {about_box(), main_dialog()},
        {{IDS_ABOUTBOX, "&About Zelnor..."}},
        {application_icon()},
    };
    return module;
}
