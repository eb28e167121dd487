#pragma once
// CAboutDlg: the About box (resource 100), reached from the main dialog's
// system menu. It has no controls of its own to exchange and an empty
// message map; OK or Cancel close it.
#include "platform/dialog.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    DECLARE_MESSAGE_MAP()
};
