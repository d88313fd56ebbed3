#pragma once
// A QCoreApplication for the serial tests and a pump that runs its event loop until a condition
// holds. The pump waits for events rather than polling on a timer: the only timer it starts fires
// once, at the deadline.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace quelt::test {

inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "quelt_serial_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until done() is true; false if the deadline came first.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    App();
    const QDeadlineTimer deadline(timeout, Qt::PreciseTimer);
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        const auto left = deadline.remainingTimeAsDuration();
        if (left <= std::chrono::nanoseconds::zero())
            return false;
        // Re-armed only after it fired a little before the deadline.
        if (!wake.isActive())
            wake.start(
                std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(1)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Lets the event loop run for a while, for checking that something does not happen.
inline void PumpFor(std::chrono::milliseconds time) {
    PumpUntil([] { return false; }, time);
}

}  // namespace quelt::test
