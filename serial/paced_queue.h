#pragma once
// The output side of a line paced at its settings, shared by the virtual port and the network line:
// texts handed over wait here and leave in groups (NextHandOver): no byte before its own deadline (a
// byte's time comes when the line has carried the bytes before it), none long after it, and each
// text's last byte at its own, so on an idle line the first byte of a text goes at once, inside the
// call that hands it over, and a text is complete exactly when the line would have carried it. A
// text handed over late, with the time since it was due, goes as if it had started then, as far as
// the line was idle: a frame handed over when the line would have carried it goes whole.
// Where the bytes go is the sink's business: the master of a pty, a socket.
//
// The queue keeps the texts apart, so that a stop can drop those not begun and let the one on its
// way finish whole. It has no bound of its own: the control that owns it refuses a text beyond its
// pending bound before handing it over.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "serial/deadline_timer.h"
#include "serial/line_pacer.h"
#include "serial/line_settings.h"

namespace quelt {

// The clock the line's pace is measured by; tests drive their own.
using LineClock = std::function<LinePacer::Time()>;
LinePacer::Time SteadyLineTime();

class PacedQueue {
public:
    // Hands bytes to the line and returns how many it took. Fewer than offered: the far side is
    // full; the rest is tried again shortly, and the line does not make up for the time it stood
    // still. Negative: the line failed; everything not on it is dropped. The sink must not touch
    // the queue.
    using Sink = std::function<std::int64_t(std::string_view bytes)>;

    // The pace timer runs in the event loop of `context`'s thread. `clock` empty: the steady clock.
    // Throws CommError when the system has no timer to give.
    PacedQueue(QObject* context, Sink sink, LineClock clock = {});
    ~PacedQueue();
    PacedQueue(const PacedQueue&) = delete;
    PacedQueue& operator=(const PacedQueue&) = delete;

    // A new speed from now on; bytes already on the line stay there.
    void setLine(const LineSettings& line);
    // Queues the whole text; on an idle line its first byte goes now.
    void enqueue(std::string_view text);
    // Queues a text that was due `overdue` ago: on a line that was idle then it starts then, but no
    // earlier than leaves its last byte due now (LinePacer::beginOverdue), and the bytes due go at
    // once. A caller that waits until a frame would be complete hands it on whole.
    void enqueue(std::string_view text, LinePacer::Time overdue);
    // Bytes handed over that are not on the line yet.
    std::int64_t unsent() const { return static_cast<std::int64_t>(tx_.size() - txOffset_); }
    // Of the bytes not on the line yet, only the first `keep` still go out.
    void keepUnsent(std::int64_t keep);
    // Drops the texts not begun on the line and returns how many bytes they held; the text on its
    // way goes out whole.
    std::int64_t discardUnsent();
    // Drops everything not on the line yet.
    void clear() { keepUnsent(0); }
    // While held (not connected yet, a far end that asked to wait) nothing leaves, and the line
    // starts afresh when it is let go.
    void setHeld(bool held);
    // Unpaced, every byte is due as soon as it is handed over: a line with no serial side (an
    // indicator's own Ethernet port) carries a text whole, at once. Paced unless set.
    void setPaced(bool paced) { paced_ = paced; }

    // Raised when the last byte waiting went to the line; the queue may be used from it.
    std::function<void()> onDrained;

private:
    void release();
    void arm(LinePacer::Time wake, LinePacer::Time now);
    std::uint64_t textEnd(std::size_t i) const;
    void dropUnsentFrom(std::uint64_t from);

    Sink sink_;
    bool steady_;  // no clock of the caller's own
    LineClock clock_;
    LinePacer pacer_;
    std::unique_ptr<DeadlineTimer> timer_;
    bool held_ = false;
    bool paced_ = true;
    // tx_[txOffset_, end) is not on the line yet.
    std::string tx_;
    std::size_t txOffset_ = 0;
    // Where each text starts that is not wholly on the line yet, counted in bytes handed over since
    // the queue was made; how many bytes were handed over, and how many of them are on the line.
    std::deque<std::uint64_t> textStarts_;
    std::uint64_t handedOver_ = 0;
    std::uint64_t onLine_ = 0;
};

}  // namespace quelt
