#include "serial/paced_queue.h"

#include <algorithm>

namespace quelt {

namespace {

// Bytes on the line at the front of the buffer are dropped once they are at least half of it.
constexpr std::size_t kCompactAt = 64 * 1024;
// How soon a sink that took fewer bytes than were due is tried again.
constexpr std::chrono::milliseconds kFullRetry{10};

}  // namespace

LinePacer::Time SteadyLineTime() {
    return std::chrono::duration_cast<LinePacer::Time>(std::chrono::steady_clock::now().time_since_epoch());
}

PacedQueue::PacedQueue(QObject* context, Sink sink, LineClock clock)
    : sink_(std::move(sink)),
      steady_(!clock),
      clock_(steady_ ? LineClock(SteadyLineTime) : std::move(clock)),
      timer_(std::make_unique<DeadlineTimer>(context, [this] { release(); })) {}

PacedQueue::~PacedQueue() = default;

void PacedQueue::setLine(const LineSettings& line) {
    pacer_.setLine(line);
}

void PacedQueue::enqueue(std::string_view text) {
    enqueue(text, LinePacer::Time{0});
}

void PacedQueue::enqueue(std::string_view text, LinePacer::Time overdue) {
    if (text.empty())
        return;
    if (unsent() == 0) {
        tx_.clear();
        txOffset_ = 0;
        pacer_.beginOverdue(clock_(), overdue, static_cast<std::int64_t>(text.size()));
    } else if (txOffset_ >= kCompactAt && txOffset_ * 2 >= tx_.size()) {
        tx_.erase(0, txOffset_);
        txOffset_ = 0;
    }
    textStarts_.push_back(handedOver_);
    tx_.append(text);
    handedOver_ += text.size();
    // On an idle line the first byte leaves now, not at the next turn of the event loop.
    if (!held_ && !timer_->isActive())
        release();
}

void PacedQueue::setHeld(bool held) {
    if (held == held_)
        return;
    held_ = held;
    if (held_) {
        timer_->stop();
        return;
    }
    pacer_.stall(clock_());
    if (unsent() > 0)
        release();
}

// Hands the sink the bytes whose deadline has come, and wakes again at the next one's.
void PacedQueue::release() {
    if (held_)
        return;
    const LinePacer::Time now = clock_();
    const std::int64_t due = paced_ ? pacer_.due(now, unsent()) : unsent();
    std::int64_t taken = 0;
    if (due > 0) {
        taken = sink_(std::string_view(tx_.data() + txOffset_, static_cast<std::size_t>(due)));
        if (taken < 0) {
            dropUnsentFrom(onLine_);
            timer_->stop();
            return;
        }
        taken = std::min(taken, due);
    }
    txOffset_ += static_cast<std::size_t>(taken);
    // Unpaced bytes take no line time: a line paced again later starts when its next text comes.
    if (paced_)
        pacer_.sent(taken);
    onLine_ += static_cast<std::uint64_t>(taken);
    while (!textStarts_.empty() && textEnd(0) <= onLine_)
        textStarts_.pop_front();
    if (unsent() == 0) {
        tx_.clear();
        txOffset_ = 0;
        timer_->stop();
        if (onDrained)
            onDrained();
        return;
    }
    if (taken < due) {
        pacer_.stall(now);
        arm(now + kFullRetry, now);
    } else {
        // The text on its way ends at its last byte's deadline; the next one's first byte waits
        // for its own.
        const auto toEnd = textStarts_.empty() ? unsent() : static_cast<std::int64_t>(textEnd(0) - onLine_);
        arm(NextHandOver(pacer_, toEnd, now), now);
    }
}

// The timer runs on the steady clock; a clock of the caller's own is followed by the time left.
void PacedQueue::arm(LinePacer::Time wake, LinePacer::Time now) {
    timer_->start(steady_ ? wake : SteadyLineTime() + (wake - now));
}

std::uint64_t PacedQueue::textEnd(std::size_t i) const {
    return i + 1 < textStarts_.size() ? textStarts_[i + 1] : handedOver_;
}

// Drops the bytes handed over from `from` on (no earlier than what is on the line).
void PacedQueue::dropUnsentFrom(std::uint64_t from) {
    tx_.resize(txOffset_ + static_cast<std::size_t>(from - onLine_));
    handedOver_ = from;
    while (!textStarts_.empty() && textStarts_.back() >= from)
        textStarts_.pop_back();
    if (unsent() == 0) {
        tx_.clear();
        txOffset_ = 0;
        timer_->stop();
    }
}

void PacedQueue::keepUnsent(std::int64_t keep) {
    if (keep >= unsent())
        return;
    dropUnsentFrom(onLine_ + static_cast<std::uint64_t>(std::max<std::int64_t>(0, keep)));
}

std::int64_t PacedQueue::discardUnsent() {
    const std::uint64_t before = handedOver_;
    if (textStarts_.empty())
        return 0;
    // A text whose first bytes are on the line goes out whole; the texts not begun are dropped.
    const bool begun = onLine_ > textStarts_.front();
    dropUnsentFrom(begun ? textEnd(0) : onLine_);
    return static_cast<std::int64_t>(before - handedOver_);
}

}  // namespace quelt
