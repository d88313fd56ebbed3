#pragma once
// When the last bytes a run put on a virtual line count as taken by the far end. The pair goes
// when the program ends, and with it whatever the far end has not read; so the end of a run waits
// while the far end keeps reading, and gives up on one that has stopped.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quelt {

class FarEndDrain {
public:
    using Clock = std::chrono::steady_clock;
    // The far end's queue must stay empty this long: the kernel hands written bytes on a moment
    // later (tens of microseconds on an idle machine, a few milliseconds on a busy one).
    static constexpr std::chrono::milliseconds kSettle{10};
    // A far end that takes nothing for this long is not waited for any more.
    static constexpr std::chrono::milliseconds kStalled{1000};

    // Called at every look once the port's own queue is empty, with what the far end has not read
    // yet; true once the bytes count as taken (or the far end as gone). `handedOn`, when the port
    // can tell it, is when its last byte went into the far end's terminal: the kernel has passed
    // it on kSettle later, so an empty queue then needs no wait of its own.
    bool taken(std::int64_t unread, Clock::time_point now, std::optional<Clock::time_point> handedOn = {});

private:
    std::optional<Clock::time_point> progressAt_;  // when the far end last took something
    std::optional<Clock::time_point> emptySince_;
    std::int64_t lastUnread_ = 0;
};

}  // namespace quelt
