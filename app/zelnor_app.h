#pragma once
// CZelnorApp: the application object. InitInstance starts the platform
// services, runs the main dialog modally and returns FALSE, so the process
// ends when the dialog closes. A file named on the command line ("Open
// with") is loaded as "Load Data" loads one when the dialog opens.
// Constructing it makes Zelnor's resources the program's resources.
#include "platform/win_app.h"

class CZelnorApp : public CWinApp {
public:
    CZelnorApp();
    BOOL InitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};
