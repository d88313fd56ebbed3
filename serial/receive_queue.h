#pragma once
// What a serial control has received and not yet handed out by Input, with the OnComm events it
// owes: one per received byte, raised from the event loop, at most kEventsPerTurn a turn so that a
// flood never starves the timer or the window, and never from inside itself. An event whose byte an
// earlier event's Input has taken already is not raised: a handler that takes everything waiting
// hears of a whole read once.

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quelt {

class ReceiveQueue {
public:
    static constexpr std::int64_t kEventsPerTurn = 64 * 1024;

    // `onComm` is the control's event, read each time one is raised; queued turns run on `context`.
    ReceiveQueue(QObject* context, const std::function<void()>& onComm)
        : context_(context), onComm_(onComm) {}

    // Keeps the bytes and owes their events, raised on a later turn of the event loop.
    void append(std::string_view bytes);
    // The same for bytes read straight into the queue: `read(into, room)` fills at most `room`
    // bytes at `into` and returns how many it did (0 or less: none). Returns that count.
    template <class Read>
    std::int64_t appendRead(std::size_t room, Read&& read) {
        char* into = reserveTail(room);
        const auto got = read(into, room);
        commitTail(got > 0 ? static_cast<std::size_t>(got) : 0);
        return got;
    }
    // For a caller that runs straight from the event loop (a notifier of the device): raises what
    // is owed now rather than one turn later, which under a flood would be a turn per read.
    void raiseOwed();

    std::int64_t waiting() const { return static_cast<std::int64_t>(end_ - offset_); }
    // Removes and returns at most `inputLen` waiting bytes, oldest first; 0 takes all of them.
    std::string take(std::int16_t inputLen);
    // take(), appended to `text`.
    void takeInto(std::string& text, std::int16_t inputLen);
    // A new open: nothing of before is waiting or owed.
    void clear();
    // An explicit close: the bytes stay readable, the events not yet raised are dropped.
    void cancelEvents() { owed_ = 0; }

private:
    char* reserveTail(std::size_t room);
    void commitTail(std::size_t got);
    void makeRoom();
    void queueTurn();
    void dispatch();

    QObject* context_;
    const std::function<void()>& onComm_;
    std::string rx_;  // rx_[offset_, end_) wait for Input; the rest is room for the next reads
    std::size_t offset_ = 0;
    std::size_t end_ = 0;
    std::int64_t owed_ = 0;
    bool turnQueued_ = false;
    bool dispatching_ = false;
};

}  // namespace quelt
