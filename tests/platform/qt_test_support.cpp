#include "qt_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/key_wait.h"
#include "platform/win_app.h"

void EnsureOffscreenApplication() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AfxEnsureQtApplication();
}

bool PumpUntil(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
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
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}
