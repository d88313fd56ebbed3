#include "app/control_lines.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace quelt {

ControlLines::ControlLines(int fd, QObject* parent) : QObject(parent), fd_(fd) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSome(); });
}

ControlLines::~ControlLines() = default;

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

    if (n > 0)
        pending_.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t newline; (newline = pending_.find('\n', start)) != std::string::npos;
         start = newline + 1) {
        std::string line = pending_.substr(start, newline - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++lineNumber_;
        if (onLine)
            onLine(line, lineNumber_);
    }
    pending_.erase(0, start);

    if (n <= 0) {
        notifier_->setEnabled(false);
        if (!pending_.empty()) {
            ++lineNumber_;
            if (onLine)
                onLine(pending_, lineNumber_);
            pending_.clear();
        }
        if (onEnd)
            onEnd();
    }
}

}  // namespace quelt
