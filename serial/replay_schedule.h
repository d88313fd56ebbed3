#pragma once
// When each piece of a replay goes to the line. A capture's chunks are due at their times, scaled by
// the speed (due = start + t / speed), again and again when it loops; a chunk due while the line
// still holds output is skipped whole, and counted, when it would bring the waiting output above the
// bound a write may leave (PendingBound: about a second of line time), as every stream of a send
// run is. A stream without timing (a receive log's block) goes at the line's own rate instead: in
// pieces of half the bound, each as soon as the line has room for it, none skipped. No clock of its
// own: the caller passes the time and what waits on the line.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/timed_chunk.h"
#include "serial/line_settings.h"

namespace quelt {

class ReplaySchedule {
public:
    using Time = std::chrono::nanoseconds;  // monotonic, since any fixed epoch

    struct Timing {
        double speed = 1.0;  // a positive, finite factor: 2 plays twice as fast
        bool loop = false;
        // A pass lasts until the capture's end (its end line) or else its last chunk, and never less
        // than the line takes for the pass's bytes; the next pass starts there.
        std::optional<std::int64_t> endMicros;
    };

    // The furthest after its pass's start a piece may be due: 10^18 ns, about 31.7 years, a capture's
    // longest time at its own speed. Every deadline then stays far inside 64 bits, the monotonic
    // clock's own count added.
    static constexpr std::int64_t kMaxDueNs = 1'000'000'000'000'000'000;
    // When a chunk at `micros` from the capture's start is due at `speed`, in nanoseconds from the
    // pass's start; none when that is beyond kMaxDueNs (or the speed is no positive number).
    static std::optional<std::int64_t> DueNs(std::int64_t micros, double speed);

    // `chunks` at their times in microseconds from the start, never decreasing; empty chunks are left
    // out. A time due beyond kMaxDueNs is held there: the caller refuses such a replay beforehand, and
    // nothing wraps round to go out at once. Throws std::invalid_argument for a speed that is not a
    // positive finite number.
    ReplaySchedule(std::vector<TimedChunk> chunks, const LineSettings& line, Timing timing);
    // `bytes` at the line's rate.
    static ReplaySchedule AtLineRate(std::string_view bytes, const LineSettings& line, bool loop);

    // The replay starts now: the first pass's times count from here.
    void start(Time now);
    // The next piece to write at `now`, given `waiting`, the characters handed to the line that are
    // not on it yet; null when none is due (or, at the line's rate, the line has no room) or the
    // replay is over. Due chunks the line cannot take are skipped on the way. Call it again after each
    // write, with the new waiting count, until it gives null. The text lives as long as the schedule.
    const std::string* next(Time now, std::int64_t waiting);
    // When next() has something again, for the caller's timer: the next chunk's due time, or at the
    // line's rate the moment the line will have room; none once the replay is over.
    std::optional<Time> wakeAt(Time now, std::int64_t waiting) const;
    // The line refused the piece next() gave (it had filled up meanwhile): it counts as skipped.
    void refused();

    bool finished() const { return finished_; }
    std::int64_t sent() const { return sent_; }
    std::int64_t skipped() const { return skipped_; }
    std::int64_t passes() const { return passes_; }  // passes whose first piece came due

private:
    ReplaySchedule(const LineSettings& line, bool loop);
    void advance();

    std::vector<std::string> pieces_;
    std::vector<std::int64_t> offsets_;  // each piece's due time after its pass's start, in ns
    bool timed_ = true;
    bool loop_ = false;
    std::int64_t bound_ = 0;
    std::int64_t bitsPerChar_ = 10;
    std::int64_t baud_ = 1200;
    std::int64_t passNs_ = 0;
    std::int64_t passStart_ = 0;
    std::size_t index_ = 0;
    bool finished_ = true;
    std::int64_t sent_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t passes_ = 0;
};

}  // namespace quelt
