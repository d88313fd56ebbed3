#pragma once
// SIGINT, SIGTERM and SIGHUP as events of the event loop. The signals are blocked in every thread
// and read from a signalfd, so no code runs in a signal handler and a second signal that arrives
// while the first one's work runs cannot interrupt it: it waits, and is read and dropped.

#include <QObject>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace quelt {

// "SIGINT", "SIGTERM", "SIGHUP"; "a signal" for any other.
const char* StopSignalName(int signal);

class StopSignals : public QObject {
public:
    // Blocks the three signals in the calling thread and every thread it starts later; call first
    // in main, before the toolkit starts any thread.
    static void BlockInProcess();
    // The three signals, for a wait of its own before the event loop runs.
    static sigset_t Set();

    // `onStop` runs once, from the event loop, with the number of the first signal that arrived.
    explicit StopSignals(std::function<void(int signal)> onStop, QObject* parent = nullptr);
    ~StopSignals() override;

    // Runs, from the event loop, for each signal after the first, for a run that lets a second
    // Ctrl+C cut a wait short; unset, such a signal is read and dropped.
    std::function<void(int signal)> onRepeat;

private:
    void readSignals();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<void(int)> onStop_;
    bool stopped_ = false;
};

}  // namespace quelt
