#pragma once
// The clock work a scale session asks of its owner: one wake-up at a time, a look every few
// milliseconds while the last output drains, and a task run from the event loop after the handler
// under way. QtSessionTimers does it with the toolkit's timers; a test does it by hand, on a clock
// of its own.

#include <chrono>
#include <functional>

namespace quelt {

class SessionTimers {
public:
    virtual ~SessionTimers() = default;

    // Set by the session: its wake-up is due; a look at the draining line is due.
    std::function<void()> onWake;
    std::function<void()> onDrainLook;

    // onWake after `delay`, in place of any wake-up armed before.
    virtual void armWake(std::chrono::milliseconds delay) = 0;
    virtual void stopWake() = 0;
    // onDrainLook every `period` until stopped.
    virtual void startDrainLooks(std::chrono::milliseconds period) = 0;
    virtual void stopDrainLooks() = 0;
    // Runs `task` from the event loop once the handler under way has returned; never after the
    // timers are gone.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace quelt
