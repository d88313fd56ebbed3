#pragma once
// A one-shot timer that fires at a moment of the steady clock to the microsecond, from the event
// loop: what paces a line byte by byte, where a timer of whole milliseconds would hold every byte
// of a fast line up to a millisecond past its deadline.

#include <QObject>
#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>

namespace quelt {

class DeadlineTimer {
public:
    using Time = std::chrono::nanoseconds;  // of std::chrono::steady_clock, since its epoch

    // `onDue` runs from the event loop of `context`'s thread. Throws CommError("virtual port", ...)
    // when the system has no timer to give.
    DeadlineTimer(QObject* context, std::function<void()> onDue);
    ~DeadlineTimer();
    DeadlineTimer(const DeadlineTimer&) = delete;
    DeadlineTimer& operator=(const DeadlineTimer&) = delete;

    // Fires once at `deadline` (at once when it has passed); a later start replaces it.
    void start(Time deadline);
    void stop();
    bool isActive() const { return active_; }

private:
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onDue_;
    bool active_ = false;
};

}  // namespace quelt
