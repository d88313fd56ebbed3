#include "session/qt_session_timers.h"

#include <QMetaObject>
#include <algorithm>

namespace quelt {

QtSessionTimers::QtSessionTimers(QObject* parent) : QObject(parent) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] {
        if (onWake)
            onWake();
    });
    connect(&drainLooks_, &QTimer::timeout, this, [this] {
        if (onDrainLook)
            onDrainLook();
    });
}

void QtSessionTimers::armWake(std::chrono::milliseconds delay) {
    // A day at most: the timer takes an int of milliseconds.
    wake_.start(static_cast<int>(std::clamp<std::int64_t>(delay.count(), 0, 24 * 3600 * 1000)));
}

void QtSessionTimers::stopWake() {
    wake_.stop();
}

void QtSessionTimers::startDrainLooks(std::chrono::milliseconds period) {
    drainLooks_.start(static_cast<int>(period.count()));
}

void QtSessionTimers::stopDrainLooks() {
    drainLooks_.stop();
}

void QtSessionTimers::post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

}  // namespace quelt
