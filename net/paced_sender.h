#pragma once
// Output toward one peer of the network line at the pace of a serial line: a device server's serial
// side cannot go faster than its baud rate, so neither does this end. Characters are handed to the
// socket as the line finishes them (released every 10 ms, as on the virtual port), IAC doubled when
// the connection speaks Telnet. A text is taken whole or not at all: while more than about a second
// of line time waits for this peer (not released yet, in the socket's buffer, or unsent in the
// kernel's), the next text is Skipped, with the same bound as the serial controls; so a peer that
// stops reading never makes memory grow. A peer whose kernel buffer is full gets nothing more
// until it reads again, and then no faster than the line.

#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serial/comm_control.h"
#include "serial/line_pacer.h"
#include "serial/line_settings.h"

namespace quelt {

// The clock the line's pace is measured by; tests drive their own.
using LineClock = std::function<LinePacer::Time()>;
LinePacer::Time SteadyLineTime();

class PacedSender {
public:
    // `socket` must outlive the sender.
    PacedSender(QTcpSocket& socket, bool telnet, LineClock clock);

    void setLine(const LineSettings& line);
    // The whole text queued, or Skipped when it would bring what waits above the bound.
    OutputResult offer(std::string_view text);
    // Characters not on the network yet: not released, in the socket's buffer, unsent in the kernel.
    std::int64_t waiting() const;
    std::int64_t unreleased() const { return static_cast<std::int64_t>(queue_.size() - offset_); }
    // While held (not connected yet, or the peer asked to suspend) nothing is released, and the line
    // starts afresh when it is let go.
    void setHeld(bool held);
    // Drops what is not released yet.
    void clear();

    // Raised when the last character waiting was released.
    std::function<void()> onDrained;

private:
    void release();

    QTcpSocket& socket_;
    bool telnet_;
    LineClock clock_;
    LineSettings line_;
    LinePacer pacer_;
    std::string queue_;  // queue_[offset_, end) is not released yet
    std::size_t offset_ = 0;
    bool held_ = false;
    std::string escaped_;
    QTimer timer_;
};

}  // namespace quelt
