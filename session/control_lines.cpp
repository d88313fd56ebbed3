#include "session/control_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace quelt {

std::string ControlInputProblem() {
    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0)
        return std::strerror(errno);
    if (S_ISDIR(input.st_mode))
        return std::strerror(EISDIR);
    return {};
}

ControlLines::ControlLines(int fd, QObject* parent) : QObject(parent), fd_(fd) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSome(); });
    pause_.setSingleShot(true);
    pause_.setInterval(kDropPause);
    connect(&pause_, &QTimer::timeout, this, [this] { notifier_->setEnabled(true); });
}

ControlLines::~ControlLines() = default;

void ControlLines::hand(const std::vector<scale::ControlLine>& lines) {
    for (const scale::ControlLine& line : lines) {
        if (!line.refusal.empty()) {
            if (onRefused)
                onRefused(line.number, line.refusal);
        } else if (onLine) {
            onLine(line.text, line.number);
        }
    }
}

void ControlLines::readSome() {
    // One read per wake-up: the descriptor is readable, so it does not block, and it stays
    // blocking for whoever shares it.
    char buffer[4096];
    ssize_t n = 0;
    do {
        n = ::read(fd_, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return;

    if (n > 0) {
        hand(reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n))));
        if (reader_.dropping()) {
            notifier_->setEnabled(false);
            pause_.start();
        }
        return;
    }
    const std::string error = n < 0 ? std::strerror(errno) : "";
    notifier_->setEnabled(false);
    pause_.stop();
    hand(reader_.End());
    if (onEnd)
        onEnd(error);
}

}  // namespace quelt
