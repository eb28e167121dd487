/*
 * Starts Qt without a display, dispatches its events from within a test, and acts on modal loops
 * from the inside. Both pumping calls run through WaitKey, whereas WhenModal relies on a Qt timer
 * that the blocking loop itself drives, so it must be called before that loop starts.
 * EnsureOffscreenApplication comes before them all.
 */
#include "qt_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/key_wait.h"
#include "platform/win_app.h"

namespace {

// Ends the Qt application once all tests have run, while everything it
// uses is still alive (not among the static destructors).
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};

[[maybe_unused]] ::testing::Environment* const g_qt_environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

void EnsureOffscreenApplication() {
    // Qt reads this variable when the application is constructed, so it has to be set first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxEnsureQtApplication();
}

bool PumpUntil(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds without
    // dispatching anything.
    while (!done()) {
        if (clock.elapsed() > limit_ms) return false;
        WaitKey(5);
    }
    return true;
}

void PumpFor(int ms) { WaitKey(ms); }

void WhenModal(const std::function<void()>& action) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        if (QApplication::activeModalWidget() == nullptr && QApplication::activePopupWidget() == nullptr) return;
        // Stopped before the action runs, because the action may dispatch events and would
        // otherwise be started again.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}
