#include "serial/receive_queue.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>

namespace quelt {

namespace {

// Consumed bytes at the front of the buffer are dropped once they are at least half of it.
constexpr std::size_t kCompactAt = 64 * 1024;

}  // namespace

// A queue that is taken whole, as the receive poll of the event takes it, never moves a byte. The
// buffer keeps its size: a read's room is there already, and no byte of it is cleared first.
void ReceiveQueue::makeRoom() {
    if (offset_ == end_) {
        offset_ = end_ = 0;
    } else if (offset_ >= kCompactAt && offset_ * 2 >= end_) {
        std::memmove(rx_.data(), rx_.data() + offset_, end_ - offset_);
        end_ -= offset_;
        offset_ = 0;
    }
}

char* ReceiveQueue::reserveTail(std::size_t room) {
    makeRoom();
    if (rx_.size() - end_ < room)
        rx_.resize(end_ + room);
    return rx_.data() + end_;
}

void ReceiveQueue::append(std::string_view bytes) {
    if (bytes.empty())
        return;
    std::memcpy(reserveTail(bytes.size()), bytes.data(), bytes.size());
    commitTail(bytes.size());
}

void ReceiveQueue::commitTail(std::size_t got) {
    if (got == 0)
        return;
    end_ += got;
    owed_ += static_cast<std::int64_t>(got);
    queueTurn();
}

void ReceiveQueue::raiseOwed() {
    if (turnQueued_ && !dispatching_)
        dispatch();
}

std::string ReceiveQueue::take(std::int16_t inputLen) {
    std::string taken;  // one text object, built in the caller's place
    takeInto(taken, inputLen);
    return taken;
}

void ReceiveQueue::takeInto(std::string& text, std::int16_t inputLen) {
    const std::size_t waitingNow = end_ - offset_;
    if (waitingNow == 0)
        return;
    const std::size_t n =
        inputLen == 0 ? waitingNow : std::min(waitingNow, static_cast<std::size_t>(inputLen));
    if (n == 1)
        text.push_back(rx_[offset_]);
    else
        text.append(rx_, offset_, n);
    offset_ += n;
    if (offset_ == end_)
        offset_ = end_ = 0;
}

void ReceiveQueue::clear() {
    offset_ = end_ = 0;
    owed_ = 0;
}

void ReceiveQueue::queueTurn() {
    if (turnQueued_)
        return;
    turnQueued_ = true;
    QMetaObject::invokeMethod(
        context_, [this] { dispatch(); }, Qt::QueuedConnection);
}

// Raises the events owed, a bounded batch per turn. A handler that runs a nested event loop
// reaches this again through the queue; the guard turns that call away and the outer call
// queues the rest when it ends.
void ReceiveQueue::dispatch() {
    turnQueued_ = false;
    if (dispatching_)
        return;
    dispatching_ = true;
    std::int64_t batch = std::min(owed_, kEventsPerTurn);
    while (batch-- > 0 && owed_ > 0 && onComm_) {
        --owed_;
        onComm_();
        owed_ = std::min(owed_, waiting());
    }
    dispatching_ = false;
    if (!onComm_)
        owed_ = 0;
    if (owed_ > 0)
        queueTurn();
}

}  // namespace quelt
