#pragma once
// SIGINT, SIGTERM and SIGHUP turned into an ordinary event of the event loop, so that a run with no
// window ends the same way whatever ended it: the handler runs between two events, never inside one.
//
// The three signals are blocked in the calling thread and read from a signalfd; construct this in
// the main thread after the application object and before any other thread starts (threads take
// the mask they are started with). The old mask comes back at destruction, and a signal that
// arrived in between is not lost: it is delivered then, with its default action.

#include <QObject>
#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace quelt {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Throws std::system_error when the signals cannot be blocked or read.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

    // Raised once for every stop signal, with its number.
    std::function<void(int signal)> onSignal;

private:
    void readSignals();

    int fd_ = -1;
    sigset_t previous_{};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quelt
