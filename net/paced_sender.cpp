#include "net/paced_sender.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <chrono>

#include "net/telnet.h"

namespace quelt {

namespace {

// Released characters at the front of the queue are dropped once they are at least half of it.
constexpr std::size_t kCompactAt = 64 * 1024;
// The slice in which output is released, as on the virtual port.
constexpr std::chrono::milliseconds kPaceSlice{10};

}  // namespace

LinePacer::Time SteadyLineTime() {
    return std::chrono::duration_cast<LinePacer::Time>(std::chrono::steady_clock::now().time_since_epoch());
}

PacedSender::PacedSender(QTcpSocket& socket, bool telnet, LineClock clock)
    : socket_(socket), telnet_(telnet), clock_(clock ? std::move(clock) : LineClock(SteadyLineTime)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kPaceSlice);
    QObject::connect(&timer_, &QTimer::timeout, &socket_, [this] { release(); });
}

void PacedSender::setLine(const LineSettings& line) {
    line_ = line;
    pacer_.setLine(line);
}

std::int64_t PacedSender::waiting() const {
    std::int64_t unsent = 0;
    const auto fd = socket_.socketDescriptor();
    int queued = 0;
    if (fd >= 0 && ::ioctl(static_cast<int>(fd), SIOCOUTQNSD, &queued) == 0 && queued > 0)
        unsent = queued;
    return unreleased() + socket_.bytesToWrite() + unsent;
}

OutputResult PacedSender::offer(std::string_view text) {
    if (text.empty())
        return OutputResult::Written;
    const std::int64_t pending = waiting();
    if (pending > 0 && pending + static_cast<std::int64_t>(text.size()) > PendingBound(line_))
        return OutputResult::Skipped;
    if (unreleased() == 0) {
        queue_.clear();
        offset_ = 0;
        pacer_.begin(clock_());
    } else if (offset_ >= kCompactAt && offset_ * 2 >= queue_.size()) {
        queue_.erase(0, offset_);
        offset_ = 0;
    }
    queue_.append(text);
    if (!timer_.isActive())
        timer_.start();
    return OutputResult::Written;
}

void PacedSender::setHeld(bool held) {
    held_ = held;
    if (!held_)
        pacer_.stall(clock_());
}

void PacedSender::clear() {
    queue_.clear();
    offset_ = 0;
    timer_.stop();
}

void PacedSender::release() {
    const LinePacer::Time now = clock_();
    // Held, not connected, or the kernel took nothing of the last slice: the line waits, and does
    // not make up for the time afterwards.
    if (held_ || socket_.state() != QAbstractSocket::ConnectedState || socket_.bytesToWrite() > 0) {
        pacer_.stall(now);
        return;
    }
    const std::int64_t due = pacer_.due(now, unreleased());
    if (due > 0) {
        const std::string_view chunk(queue_.data() + offset_, static_cast<std::size_t>(due));
        if (telnet_) {
            escaped_.clear();
            telnet::AppendEscaped(escaped_, chunk);
            socket_.write(escaped_.data(), static_cast<qint64>(escaped_.size()));
        } else {
            socket_.write(chunk.data(), static_cast<qint64>(chunk.size()));
        }
        offset_ += static_cast<std::size_t>(due);
        pacer_.sent(due);
    }
    if (unreleased() == 0) {
        queue_.clear();
        offset_ = 0;
        timer_.stop();
        if (onDrained)
            onDrained();
    }
}

}  // namespace quelt
