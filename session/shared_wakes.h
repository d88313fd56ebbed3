#pragma once
// One wake-up for many scale sessions on one event loop, as a fleet runs them: each session's
// timers put its next wake in one schedule, and one timer of the steady clock (to the microsecond)
// fires for the earliest; every wake due by then runs in that one turn. A session counts its wakes
// in whole milliseconds from its start, so each one's deadline is kept on the millisecond grid of
// the moment it counts from: sessions started from the same moment whose frames fall due in the
// same millisecond share one wake, and a session with nothing due is not in the schedule at all.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "serial/deadline_timer.h"
#include "session/session_timers.h"

namespace quelt {

class SharedWakes {
public:
    using Clock = std::chrono::steady_clock;

    // The timer runs in the event loop of `context`'s thread; throws CommError when the system has
    // no timer to give.
    explicit SharedWakes(QObject* context);
    ~SharedWakes();
    SharedWakes(const SharedWakes&) = delete;
    SharedWakes& operator=(const SharedWakes&) = delete;

    // Timers for a session whose time counts from `origin`; they must go before this schedule.
    std::unique_ptr<SessionTimers> timersFrom(Clock::time_point origin);

    // Sessions with a wake armed, and the wakes the schedule's timer has fired so far.
    std::size_t armed() const { return due_.size(); }
    std::int64_t fired() const { return fired_; }

private:
    class Timers;
    using Schedule = std::multimap<Clock::time_point, Timers*>;

    void arm(Timers& timers, Clock::time_point deadline);
    void disarm(Timers& timers);
    void gone(Timers& timers);
    void fire();
    void rearm();

    Schedule due_;
    std::vector<Timers*> firing_;  // the wakes of the turn under way; a session gone is nulled
    DeadlineTimer timer_;
    std::optional<Clock::time_point> timerAt_;
    std::int64_t fired_ = 0;
};

}  // namespace quelt
