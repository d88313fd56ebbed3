#include "serial/replay_schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "serial/line_pacer.h"

namespace quelt {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

// A deadline, a pass's start plus a due time, that stops at the largest time rather than wrap round
// into the past.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

// Microseconds of the capture as nanoseconds of the replay, held at the furthest a replay waits.
std::int64_t ScaledNs(std::int64_t micros, double speed) {
    return ReplaySchedule::DueNs(micros, speed).value_or(ReplaySchedule::kMaxDueNs);
}

}  // namespace

std::optional<std::int64_t> ReplaySchedule::DueNs(std::int64_t micros, double speed) {
    if (!(speed > 0.0) || !std::isfinite(speed)) {
        return std::nullopt;
    }
    // A long double holds every whole number of nanoseconds up to the bound exactly.
    const long double ns = static_cast<long double>(std::max<std::int64_t>(micros, 0)) * 1000.0L / speed;
    if (!(ns <= static_cast<long double>(kMaxDueNs))) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::llround(ns));
}

ReplaySchedule::ReplaySchedule(const LineSettings& line, bool loop)
    : loop_(loop),
      bound_(PendingBound(line)),
      bitsPerChar_(BitsPerChar(line)),
      baud_(std::max<std::int64_t>(1, line.baud)) {}

ReplaySchedule::ReplaySchedule(std::vector<TimedChunk> chunks, const LineSettings& line, Timing timing)
    : ReplaySchedule(line, timing.loop) {
    if (!(timing.speed > 0.0) || !std::isfinite(timing.speed)) {
        throw std::invalid_argument("the speed of a replay is a positive number");
    }
    std::int64_t last = 0;
    std::int64_t bytes = 0;
    for (TimedChunk& chunk : chunks) {
        if (chunk.bytes.empty()) {
            continue;
        }
        last = chunk.micros;
        bytes += static_cast<std::int64_t>(chunk.bytes.size());
        offsets_.push_back(ScaledNs(chunk.micros, timing.speed));
        pieces_.push_back(std::move(chunk.bytes));
    }
    // A loop never outruns the line, so a pass of bytes all at one time cannot come round at once.
    const auto lineNs = static_cast<std::int64_t>(
        std::min(std::ceil(static_cast<long double>(bytes) * bitsPerChar_ * kNsPerSecond / baud_),
                 static_cast<long double>(kMaxDueNs)));
    passNs_ = std::max(ScaledNs(std::max(last, timing.endMicros.value_or(0)), timing.speed), lineNs);
}

ReplaySchedule ReplaySchedule::AtLineRate(std::string_view bytes, const LineSettings& line, bool loop) {
    ReplaySchedule schedule(line, loop);
    schedule.timed_ = false;
    // Half the bound a piece: the line takes one while the one before is still half on its way, so
    // it never runs dry between them.
    const auto piece = static_cast<std::size_t>(std::max<std::int64_t>(1, schedule.bound_ / 2));
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        schedule.pieces_.emplace_back(bytes.substr(at, piece));
        schedule.offsets_.push_back(0);
    }
    return schedule;
}

void ReplaySchedule::start(Time now) {
    passStart_ = now.count();
    index_ = 0;
    finished_ = pieces_.empty();
    passes_ = 0;
}

void ReplaySchedule::advance() {
    if (++index_ < pieces_.size()) {
        return;
    }
    if (!loop_) {
        finished_ = true;
        return;
    }
    index_ = 0;
    passStart_ = SaturatingAdd(passStart_, passNs_);
}

const std::string* ReplaySchedule::next(Time now, std::int64_t waiting) {
    while (!finished_) {
        const std::string& piece = pieces_[index_];
        const bool first = index_ == 0;
        const bool fits = waiting <= 0 || waiting + static_cast<std::int64_t>(piece.size()) <= bound_;
        if (!timed_) {
            if (!fits) {
                return nullptr;
            }
            passes_ += first ? 1 : 0;
            advance();
            ++sent_;
            return &piece;
        }
        if (SaturatingAdd(passStart_, offsets_[index_]) > now.count()) {
            return nullptr;
        }
        passes_ += first ? 1 : 0;
        advance();
        if (fits) {
            ++sent_;
            return &piece;
        }
        ++skipped_;
    }
    return nullptr;
}

std::optional<ReplaySchedule::Time> ReplaySchedule::wakeAt(Time now, std::int64_t waiting) const {
    if (finished_) {
        return std::nullopt;
    }
    if (timed_) {
        return Time{SaturatingAdd(passStart_, offsets_[index_])};
    }
    // The line has room once enough of what waits is on its way.
    const std::int64_t excess = waiting + static_cast<std::int64_t>(pieces_[index_].size()) - bound_;
    if (waiting <= 0 || excess <= 0) {
        return now;
    }
    const std::int64_t ns = (excess * bitsPerChar_ * kNsPerSecond + baud_ - 1) / baud_;
    return now + Time{ns};
}

void ReplaySchedule::refused() {
    if (sent_ > 0) {
        --sent_;
        ++skipped_;
    }
}

}  // namespace quelt
