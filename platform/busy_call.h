#pragma once
// Long work done while the windows stay alive.
//
// CWaitCursor shows the busy cursor over the application's windows for its
// lifetime, as the framework's class of that name does.
//
// CallKeepingWindowsAlive runs `work` on a thread of its own and dispatches
// the application's events (repaints, clicks, timer ticks) until it has
// returned, then rethrows whatever `work` threw. Handlers that run
// meanwhile must not touch what `work` uses. Without an application object,
// or when no thread can be started, `work` runs on the calling thread.
#include <functional>

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bShown = false;
};

void CallKeepingWindowsAlive(const std::function<void()>& work);
