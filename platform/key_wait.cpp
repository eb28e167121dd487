/*
 * Waits by running a local event loop that a precise single-shot timer ends, so window events are
 * handled meanwhile.
 */
#include "platform/key_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

int WaitKey(int delay_ms) {
    if (QCoreApplication::instance() == nullptr) return -1;
    if (delay_ms <= 0) {
        QCoreApplication::processEvents();
        return -1;
    }
    QEventLoop loop;
    QTimer::singleShot(delay_ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return -1;
}
