#pragma once
// The time a serial line takes to carry characters: bits per character, the pending-output bound
// that makes a write "Skipped", and a pacer that gives each queued character its own deadline on a
// line of a given speed. No clock of its own: callers pass the time in, so that tests can drive it.

#include <chrono>
#include <cstdint>

#include "serial/line_settings.h"

namespace quelt {

// Characters a write may leave waiting in all: about a second of line time, and never below 64 so
// that slow lines still take a whole stream.
std::int64_t PendingBound(const LineSettings& line);

// A character leaves when the line has carried the characters before it: on an idle line the first
// one goes at once, each next one a character time after the one before.
class LinePacer {
public:
    using Time = std::chrono::nanoseconds;  // since any fixed epoch

    explicit LinePacer(const LineSettings& line = {});

    // A new speed from now on; characters already counted as sent stay sent.
    void setLine(const LineSettings& line);
    // Characters of the line per second, as a fraction (1200,N,8,1 is 120).
    double charsPerSecond() const;

    // The queue was empty and now holds characters: the line starts on them now, or when it has
    // carried the last character it took, whichever is later.
    void begin(Time now);
    // As begin, for a text of `chars` characters that was due `overdue` ago: the line starts on it
    // then, as far as it was idle then, but no earlier than leaves its last character due now. A
    // caller that hands a frame on once it would be complete thus sends it whole, in one wake, and
    // a text handed on late is never made to look as if it had gone sooner than it could have.
    void beginOverdue(Time now, Time overdue, std::int64_t chars);
    // Characters of the queue whose deadline has come by `now`, at most `waiting`.
    std::int64_t due(Time now, std::int64_t waiting) const;
    // The deadline of the queue's next character.
    Time nextDeadline() const;
    // The deadline of the character `k` places after the next one (0: the next one's own).
    Time deadlineAfter(std::int64_t k) const;
    // The line time of `k` characters, rounded up to the nanosecond.
    Time timeOf(std::int64_t k) const;
    // `n` characters left; the next one's deadline moves on by their line time.
    void sent(std::int64_t n);
    // The far side took fewer than were due: the next character goes when it has room again, not in
    // a burst that makes up for the time it stood still.
    void stall(Time now);

private:
    // The next deadline is startNs_ + frac_ / baud_ nanoseconds, exact for any rate.
    std::int64_t baud_ = 1200;
    std::int64_t bits_ = 10;
    std::int64_t startNs_ = 0;
    std::int64_t frac_ = 0;  // 0 <= frac_ < baud_
};

// A pace timer hands characters on in groups, as a UART's FIFO and a USB adapter hand them to the
// far end: none before its deadline, none later than kMaxLate after it, and the last character of
// a text (a reply, a stream, what the far end wrote in one go) at its own deadline, so that the
// text is complete exactly when the line would have carried it. Wakes never come closer together
// than kMinWakeGap. At 9600 baud a 20-character frame takes two wakes instead of twenty.
inline constexpr std::chrono::milliseconds kMaxLate{20};
inline constexpr std::chrono::microseconds kMinWakeGap{200};

// When the timer wakes next for a queue whose text ends `toEnd` characters on (1: the next one is
// its last), at `now`.
LinePacer::Time NextHandOver(const LinePacer& pacer, std::int64_t toEnd, LinePacer::Time now);

}  // namespace quelt
