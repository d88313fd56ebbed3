#pragma once
// Output toward one peer of the network line at the pace of a serial line: a device server's serial
// side cannot go faster than its baud rate, so neither does this end. Each character is handed to
// the socket at its own deadline by the serial controls' paced queue (on an idle line the first
// one at once, inside Output), IAC doubled when the connection speaks Telnet. A text is taken whole
// or not at all: while more than about a second of line time waits for this peer (not released
// yet, in the socket's buffer, or unsent in the kernel's), the next text is Skipped, with the same
// bound as the serial controls; so a peer that stops reading never makes memory grow. A peer whose
// kernel buffer is full gets nothing more until it reads again, and then no faster than the line.
// Unpaced, a text goes to the socket whole as soon as it is handed over, under the same bound.

#include <QTcpSocket>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serial/comm_control.h"
#include "serial/line_pacer.h"
#include "serial/line_settings.h"
#include "serial/paced_queue.h"

namespace quelt {

// The socket hands each write to the network at once (TCP_NODELAY). A paced text goes out in
// pieces at their deadlines, and with Nagle's algorithm every piece after the first would wait for
// the peer to acknowledge the one before, which a host that asks and then waits for the answer
// delays by some 40 ms. Call once the socket is connected.
void SendWithoutDelay(QTcpSocket& socket);

class PacedSender {
public:
    // `socket` must outlive the sender.
    PacedSender(QTcpSocket& socket, bool telnet, LineClock clock);

    void setLine(const LineSettings& line);
    // Paced at the line unless set otherwise.
    void setPaced(bool paced) { queue_.setPaced(paced); }
    // The whole text queued, or Skipped when it would bring what waits above the bound. A text
    // that was due `overdue` ago goes as if it had started then, as far as the line was idle
    // (serial/paced_queue.h): a frame handed on once the line would have carried it goes whole.
    OutputResult offer(std::string_view text, std::chrono::nanoseconds overdue = {});
    // Characters not on the network yet: not released, in the socket's buffer, unsent in the kernel.
    std::int64_t waiting() const;
    std::int64_t unreleased() const { return queue_.unsent(); }
    // While held (not connected yet, or the peer asked to suspend) nothing is released, and the line
    // starts afresh when it is let go.
    void setHeld(bool held) { queue_.setHeld(held); }
    // Drops what is not released yet.
    void clear() { queue_.clear(); }
    // A stop: drops the texts not begun and returns their bytes; the one on its way goes out whole.
    std::int64_t discardUnsent() { return queue_.discardUnsent(); }

    // Raised when the last character waiting was released.
    std::function<void()> onDrained;

private:
    std::int64_t write(std::string_view bytes);

    QTcpSocket& socket_;
    bool telnet_;
    LineSettings line_;
    std::string escaped_;
    PacedQueue queue_;
};

}  // namespace quelt
