#pragma once
// Lines from a descriptor (standard input for "quelt scale --control"), numbered from 1 and handed
// out one by one from the event loop as they complete. A last line without its newline counts at
// the end of the input. The descriptor's flags are left alone: it may be shared with a shell.
//
// The lines are bounded as scale/control_reader.h says. While the rest of a refused line is
// dropped, the descriptor is read only a slice at a time with a pause between: input that never
// ends a line (/dev/zero, a host that sends no newline) costs next to no time and no memory.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scale/control_reader.h"

class QSocketNotifier;

namespace quelt {

// Why standard input cannot give control lines (it is closed, or a directory), or empty.
std::string ControlInputProblem();

class ControlLines : public QObject {
    Q_OBJECT
public:
    explicit ControlLines(int fd, QObject* parent = nullptr);
    ~ControlLines() override;

    // A complete line without its newline (nor a CR before it), and its number.
    std::function<void(const std::string& line, int number)> onLine;
    // A line that is not taken, its number and why ("longer than 4096 bytes").
    std::function<void(int number, const std::string& reason)> onRefused;
    // The input ended: at its end with `error` empty, or at a read error that `error` names. No
    // more lines follow.
    std::function<void(const std::string& error)> onEnd;

    // The pause between reads while a refused line is dropped.
    static constexpr std::chrono::milliseconds kDropPause{50};

private:
    void readSome();
    void hand(const std::vector<scale::ControlLine>& lines);

    int fd_;
    scale::ControlReader reader_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer pause_;
};

}  // namespace quelt
