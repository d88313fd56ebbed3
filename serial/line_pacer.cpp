#include "serial/line_pacer.h"

#include <algorithm>

namespace quelt {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// Elapsed time is capped before it is scaled by the baud rate, so that the product stays within 64
// bits even after the event loop was held up for minutes. A minute covers any queue the pending
// bound lets build up.
constexpr std::int64_t kMaxElapsedNs = 60 * kNsPerSecond;
constexpr std::int64_t kMaxAheadChars = 100'000'000;

}  // namespace

std::int64_t PendingBound(const LineSettings& line) {
    return std::max<std::int64_t>(64, line.baud / BitsPerChar(line));
}

LinePacer::LinePacer(const LineSettings& line) {
    setLine(line);
}

void LinePacer::setLine(const LineSettings& line) {
    // The fraction of a nanosecond is in units of the old rate; dropping it moves the line by less
    // than a nanosecond.
    frac_ = 0;
    baud_ = std::max<std::int64_t>(1, line.baud);
    bits_ = BitsPerChar(line);
}

double LinePacer::charsPerSecond() const {
    return static_cast<double>(baud_) / static_cast<double>(bits_);
}

void LinePacer::begin(Time now) {
    if (now.count() > startNs_) {
        startNs_ = now.count();
        frac_ = 0;
    }
}

void LinePacer::beginOverdue(Time now, Time overdue, std::int64_t chars) {
    begin(now - std::clamp(overdue, Time{0}, timeOf(chars - 1)));
}

std::int64_t LinePacer::due(Time now, std::int64_t waiting) const {
    if (waiting <= 0)
        return 0;
    const std::int64_t elapsed = std::min(now.count() - startNs_, kMaxElapsedNs);
    if (elapsed < 0)
        return 0;
    const std::int64_t scaled = elapsed * baud_ - frac_;
    if (scaled < 0)
        return 0;
    // The character at the deadline itself goes too, then one for every character time since.
    return std::min(waiting, scaled / (bits_ * kNsPerSecond) + 1);
}

LinePacer::Time LinePacer::nextDeadline() const {
    return Time(startNs_ + (frac_ + baud_ - 1) / baud_);
}

LinePacer::Time LinePacer::deadlineAfter(std::int64_t k) const {
    // Capped so that the product stays within 64 bits: days of line time at any rate.
    const std::int64_t ahead = std::clamp<std::int64_t>(k, 0, kMaxAheadChars) * bits_;
    return Time(startNs_ + (frac_ + ahead * kNsPerSecond + baud_ - 1) / baud_);
}

LinePacer::Time LinePacer::timeOf(std::int64_t k) const {
    const std::int64_t bits = std::clamp<std::int64_t>(k, 0, kMaxAheadChars) * bits_;
    return Time((bits * kNsPerSecond + baud_ - 1) / baud_);
}

LinePacer::Time NextHandOver(const LinePacer& pacer, std::int64_t toEnd, LinePacer::Time now) {
    const LinePacer::Time next = pacer.nextDeadline();
    const LinePacer::Time end = pacer.deadlineAfter(std::max<std::int64_t>(toEnd, 1) - 1);
    const LinePacer::Time wake = std::min<LinePacer::Time>(end, next + kMaxLate);
    return std::max<LinePacer::Time>(wake, now + kMinWakeGap);
}

void LinePacer::sent(std::int64_t n) {
    if (n <= 0)
        return;
    const std::int64_t total = frac_ + n * bits_ * kNsPerSecond;
    startNs_ += total / baud_;
    frac_ = total % baud_;
}

void LinePacer::stall(Time now) {
    startNs_ = now.count();
    frac_ = 0;
}

}  // namespace quelt
