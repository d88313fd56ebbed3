#include "serial/deadline_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "serial/comm_error.h"

namespace quelt {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

DeadlineTimer::DeadlineTimer(QObject* context, std::function<void()> onDue) : onDue_(std::move(onDue)) {
    // The steady clock is CLOCK_MONOTONIC, the timer's own clock.
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        throw CommError("virtual port", "timerfd_create: " + std::generic_category().message(errno));
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context, [this] {
        std::uint64_t expirations = 0;
        if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations || !active_)
            return;  // stopped, or started anew, since it fired
        active_ = false;
        onDue_();
    });
}

DeadlineTimer::~DeadlineTimer() {
    notifier_.reset();
    ::close(fd_);
}

void DeadlineTimer::start(Time deadline) {
    // A zero time would disarm the timer: a deadline long past fires one nanosecond after the epoch.
    const std::int64_t ns = std::max<std::int64_t>(deadline.count(), 1);
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    when.it_value.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    active_ = ::timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

void DeadlineTimer::stop() {
    if (!active_)
        return;  // never started, or fired and read: nothing is armed
    const itimerspec disarm{};
    ::timerfd_settime(fd_, 0, &disarm, nullptr);
    active_ = false;
}

}  // namespace quelt
