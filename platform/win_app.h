#pragma once
// The application object and the start-up services it calls.
//
// There is one CWinApp at a time: its constructor makes it the current
// application (AfxGetApp), its destructor removes it. AfxWinMain creates the
// Qt application, runs InitInstance and, only when that returns TRUE, the
// message loop (Run); a dialog application returns FALSE after its modal
// dialog has ended, and the process ends.
//
// The application name (the caption of every message box) is the name given
// to the constructor, or else the executable's base name.
//
// Some start-up calls have no meaning on Linux; they are kept as small named
// functions so start-up reads as it does on Windows, and each says below what
// it does here.
#include <string>
#include <vector>

#include "platform/afx_types.h"
#include "platform/icons.h"
#include "platform/message_map.h"

class QApplication;
class CWnd;

// What the command line asks for: the file to open, as a desktop's "Open
// with" passes it (the first argument that is not an option; every
// argument after "--" is a file). Empty when none is given.
class CCommandLineInfo {
public:
    std::string m_strFileName;
};

// The arguments after the program's name, read into info.
void ParseCommandLineArguments(const std::vector<std::string>& arguments, CCommandLineInfo& info);

inline constexpr UINT ID_HELP = 57670;
inline constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int Run();           // the message loop, until the last window closes
    virtual int ExitInstance();  // the process exit code

    HICON LoadIcon(UINT nIDResource) const { return AfxLoadIcon(static_cast<int>(nIDResource)); }

    // Records the key; Zelnor stores no settings, so nothing is ever written.
    // Used as the organisation name where Qt would keep settings.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);

    // F1: there is no help file; the command is accepted and does nothing.
    void OnHelp();

    const char* AppName() const;

    // The program's arguments (Qt has removed its own, such as -platform).
    void ParseCommandLine(CCommandLineInfo& rCmdInfo) const;

    // Stored only: Linux session managers restart applications their own way.
    DWORD m_dwRestartManagerSupportFlags = 0;
    CWnd* m_pMainWnd = nullptr;
    std::string m_strRegistryKey;

protected:
    DECLARE_MESSAGE_MAP()

private:
    mutable std::string m_strAppName;
    bool m_bNamed = false;
};

CWinApp* AfxGetApp();

// The Qt application: the existing one, or else a new one (with these
// arguments, which must outlive it) that lives until the process ends.
QApplication* AfxEnsureQtApplication(int argc = 0, char** argv = nullptr);

// The program's entry: Qt application, InitInstance, Run or ExitInstance.
int AfxWinMain(int argc, char** argv);

// Common controls: Qt widgets need no class registration; checks the
// structure size and returns TRUE.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
inline constexpr DWORD ICC_WIN95_CLASSES = 0xFF;
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

// ActiveX control hosting does not exist on Linux; does nothing.
void AfxEnableControlContainer();

// The shell manager serves Windows shell dialogs; the Qt dialogs need no
// such service, so it is an empty object with the same lifetime rules.
class CShellManager {
public:
    CShellManager() = default;
};

// Visual managers choose the look of the controls. The Windows-native one
// selects Qt's "Fusion" style, which looks the same on every Linux desktop.
struct CRuntimeClass {
    const char* m_lpszClassName;
};
class CMFCVisualManager {
public:
    static void SetDefaultManager(const CRuntimeClass* pRTIDefaultManager);
    static const CRuntimeClass* DefaultManager();
};
class CMFCVisualManagerWindows : public CMFCVisualManager {
public:
    static const CRuntimeClass classCMFCVisualManagerWindows;
};
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)
