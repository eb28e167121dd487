#include "app/zelnor_app.h"

#include "app/zelnor_dlg.h"
#include "app/zelnor_resources.h"

BEGIN_MESSAGE_MAP(CZelnorApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

// The Linux executable is "zelnor"; the name every message box carries is
// given here instead of being taken from the file name.
CZelnorApp::CZelnorApp() : CWinApp("Zelnor") {
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
    AfxSetResourceModule(&ZelnorResources());
}

BOOL CZelnorApp::InitInstance() {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();

    // Lives as long as the dialog.
    auto* shell_manager = new CShellManager;
    CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
    SetRegistryKey("Local AppWizard-Generated Applications");

    {
        CCommandLineInfo cmdInfo;
        ParseCommandLine(cmdInfo);
        CZelnorDlg dlg;
        dlg.m_strStartFile = cmdInfo.m_strFileName;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    delete shell_manager;
    return FALSE;
}
