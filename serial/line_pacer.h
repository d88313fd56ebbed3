#pragma once
// The time a serial line takes to carry characters: bits per character, the pending-output bound
// that makes a write "Skipped", and a pacer that says how many queued characters a line of a given
// speed has finished sending by a given moment. No clock of its own: callers pass the time in, so
// that tests can drive it.

#include <chrono>
#include <cstdint>

#include "serial/line_settings.h"

namespace quelt {

// Start bit, data bits, parity bit when there is one, stop bits.
int BitsPerChar(const LineSettings& line);

// Characters a write may leave waiting in all: about a second of line time, and never below 64 so
// that slow lines still take a whole stream.
std::int64_t PendingBound(const LineSettings& line);

class LinePacer {
public:
    using Time = std::chrono::nanoseconds;  // since any fixed epoch

    explicit LinePacer(const LineSettings& line = {});

    // A new speed from now on; characters already counted as sent stay sent.
    void setLine(const LineSettings& line);
    // Characters of the line per second, as a fraction (1200,N,8,1 is 120).
    double charsPerSecond() const;

    // The queue was empty and now holds characters: the line starts on them now, or when it has
    // finished the last character it took, whichever is later.
    void begin(Time now);
    // Characters the line has finished since it began on the queue's head, at most `waiting`.
    std::int64_t due(Time now, std::int64_t waiting) const;
    // `n` characters were delivered; the line moves on by their time.
    void sent(std::int64_t n);
    // The far side took fewer than were due: restart the line's timing at `now`, so that a stall
    // is not followed by a burst faster than the line.
    void stall(Time now);

private:
    // The line's position is startNs_ + frac_ / baud_ nanoseconds, exact for any rate.
    std::int64_t baud_ = 1200;
    std::int64_t bits_ = 10;
    std::int64_t startNs_ = 0;
    std::int64_t frac_ = 0;  // 0 <= frac_ < baud_
};

}  // namespace quelt
