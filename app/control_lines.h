#pragma once
// Lines from a descriptor (standard input for "quelt scale --control"), numbered from 1 and handed
// out one by one from the event loop as they complete. A last line without its newline counts at
// the end of the input. The descriptor's flags are left alone: it may be shared with a shell.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace quelt {

class ControlLines : public QObject {
    Q_OBJECT
public:
    explicit ControlLines(int fd, QObject* parent = nullptr);
    ~ControlLines() override;

    // A complete line without its newline (nor a CR before it), and its number.
    std::function<void(const std::string& line, int number)> onLine;
    // The input ended (end of file or a read error); no more lines follow.
    std::function<void()> onEnd;

private:
    void readSome();

    int fd_;
    int lineNumber_ = 0;
    std::string pending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quelt
