/*
 * Runs a program's life on top of Qt. A CWinApp registers itself in a file-level pointer when
 * constructed, so the object must exist before AfxWinMain looks it up. AfxWinMain sets up Qt
 * first, then calls InitInstance, whose result chooses between ExitInstance and the event loop.
 * The name and command-line lookups read from the running Qt application and cope with there being
 * none yet.
 */
#include "platform/win_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QStyleFactory>
#include <memory>

namespace {

CWinApp* g_app = nullptr;
const CRuntimeClass* g_visual_manager = nullptr;

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) {
    if (lpszAppName != nullptr) {
        m_strAppName = lpszAppName;
        m_bNamed = true;
    }
    g_app = this;
}

CWinApp::~CWinApp() {
    // The comparison matters when a second object was constructed later: destroying the older one
    // must not unregister the newer.
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
    QApplication* qt = AfxEnsureQtApplication();
    const int code = qt->exec();
    ExitInstance();
    return code;
}

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
    m_strRegistryKey = lpszRegistryKey ? lpszRegistryKey : "";
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(m_strRegistryKey.c_str()));
}

void CWinApp::OnHelp() {}

const char* CWinApp::AppName() const {
    // The executable's name is looked up on demand and then cached. Before Qt exists the result is
    // "" and a later call tries again; m_bNamed keeps a name given as "" from being replaced.
    if (!m_bNamed && m_strAppName.empty() && QCoreApplication::instance() != nullptr)
        m_strAppName = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLocal8Bit().toStdString();
    return m_strAppName.c_str();
}

void ParseCommandLineArguments(const std::vector<std::string>& arguments, CCommandLineInfo& info) {
    bool options = true;
    for (const std::string& argument : arguments) {
        // For "-x", "--", "-a.avi" the first is skipped, the second ends the options and "-a.avi"
        // becomes the file. Only the first "--" is special, and with no match info stays
        // unchanged.
        if (options && argument == "--") {
            options = false;
        } else if (!options || argument.empty() || argument[0] != '-') {
            info.m_strFileName = argument;
            return;
        }
    }
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) const {
    std::vector<std::string> arguments;
    if (QCoreApplication::instance() != nullptr) {
        const QStringList given = QCoreApplication::arguments();
        for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(given[i].toLocal8Bit().toStdString());
    }
    ParseCommandLineArguments(arguments, rCmdInfo);
}

CWinApp* AfxGetApp() { return g_app; }

QApplication* AfxEnsureQtApplication(int argc, char** argv) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    // Kept until the process ends and never destroyed: destroying it among
    // the static destructors would run after Qt's own globals are gone.
    static int s_argc = 1;
    static char s_name[] = "zelnor";
    static char* s_argv[] = {s_name, nullptr};
    if (argc > 0 && argv != nullptr) {
        // QApplication keeps a reference to its argument count, so the count is copied into static
        // storage rather than passed as the parameter, which ends with this call.
        s_argc = argc;
        return new QApplication(s_argc, argv);
    }
    return new QApplication(s_argc, s_argv);
}

int AfxWinMain(int argc, char** argv) {
    // The program's own Qt application lives exactly as long as main.
    std::unique_ptr<QApplication> qt;
    if (QCoreApplication::instance() == nullptr) qt = std::make_unique<QApplication>(argc, argv);
    CWinApp* app = AfxGetApp();
    if (app == nullptr) return 1;
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
    return picce != nullptr && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}

void AfxEnableControlContainer() {}

const CRuntimeClass CMFCVisualManagerWindows::classCMFCVisualManagerWindows = {"CMFCVisualManagerWindows"};

void CMFCVisualManager::SetDefaultManager(const CRuntimeClass* pRTIDefaultManager) {
    g_visual_manager = pRTIDefaultManager;
    // The class is recognised by the address of its one static object, not by its name. Without a
    // Qt application the choice is only recorded.
    if (pRTIDefaultManager == RUNTIME_CLASS(CMFCVisualManagerWindows) && QApplication::instance() != nullptr)
        QApplication::setStyle(QStyleFactory::create("Fusion"));
}

const CRuntimeClass* CMFCVisualManager::DefaultManager() { return g_visual_manager; }
