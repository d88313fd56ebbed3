#include "net/paced_sender.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include "net/telnet.h"

namespace quelt {

namespace {

// Whether the kernel has room for more of the socket's bytes.
bool KernelTakesMore(const QTcpSocket& socket) {
    pollfd out{static_cast<int>(socket.socketDescriptor()), POLLOUT, 0};
    return out.fd >= 0 && ::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0;
}

}  // namespace

void SendWithoutDelay(QTcpSocket& socket) {
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

PacedSender::PacedSender(QTcpSocket& socket, bool telnet, LineClock clock)
    : socket_(socket),
      telnet_(telnet),
      queue_(
          &socket, [this](std::string_view bytes) { return write(bytes); }, std::move(clock)) {
    queue_.onDrained = [this] {
        if (onDrained)
            onDrained();
    };
}

void PacedSender::setLine(const LineSettings& line) {
    line_ = line;
    queue_.setLine(line);
}

std::int64_t PacedSender::waiting() const {
    std::int64_t unsent = 0;
    const auto fd = socket_.socketDescriptor();
    int queued = 0;
    if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQNSD, &queued) == 0 && queued > 0)
        unsent = queued;
    return unreleased() + socket_.bytesToWrite() + unsent;
}

OutputResult PacedSender::offer(std::string_view text, std::chrono::nanoseconds overdue) {
    if (text.empty())
        return OutputResult::Written;
    const std::int64_t pending = waiting();
    if (pending > 0 && pending + static_cast<std::int64_t>(text.size()) > PendingBound(line_))
        return OutputResult::Skipped;
    queue_.enqueue(text, overdue);
    return OutputResult::Written;
}

// The queue's sink. The socket hands its buffer to the kernel at once, as far as the kernel takes
// it; once the kernel has no room (the peer stopped reading) and the socket
// still holds bytes, the line stands still instead of piling them up in the socket.
std::int64_t PacedSender::write(std::string_view bytes) {
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return 0;
    if (socket_.bytesToWrite() > 0 && !KernelTakesMore(socket_))
        return 0;
    if (telnet_) {
        escaped_.clear();
        telnet::AppendEscaped(escaped_, bytes);
        socket_.write(escaped_.data(), static_cast<qint64>(escaped_.size()));
    } else {
        socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    // To the kernel now rather than on the loop's next turn: a reply leaves in the pass that made
    // it, and a fleet's frames due together need no second turn to go out.
    socket_.flush();
    return static_cast<std::int64_t>(bytes.size());
}

}  // namespace quelt
