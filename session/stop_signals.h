#pragma once
// SIGINT, SIGTERM and SIGHUP as events of the event loop. The signals are blocked in every thread
// and read from a signalfd, so no code runs in a signal handler and a second signal that arrives
// while the first one's work runs cannot interrupt it: it waits, and is read and dropped.

#include <QObject>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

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

// A wait of its own before the event loop runs, for a file read whole first (a script, a replay):
// until a descriptor can be read, with the stop signals beside, so that a pipe whose writer never
// writes cannot hold the program where Ctrl+C does not reach it.
class StopWait {
public:
    StopWait();
    ~StopWait();
    StopWait(const StopWait&) = delete;
    StopWait& operator=(const StopWait&) = delete;

    // 0 once `fd` shows an event (a named pipe shows none before its first writer came, and its end
    // once its writers have gone); the number of the stop signal that came first; -1 with errno when
    // the wait itself fails.
    int untilReadable(int fd);

private:
    int fd_ = -1;
};

// How a file read whole with ReadWhole ended.
struct WholeRead {
    enum class End { Done, Failed, Stopped };
    End end = End::Done;
    int signal = 0;      // Stopped: the stop signal that came while waiting
    std::string reason;  // Failed: why, when the wait failed; else the reader's own reason()
};

// Reads with `reader` to its end: a reader of fd(), state() and readSome() whose states are Wait,
// Again, Done and Failed, as the script's and the replay's readers have them.
template <class Reader>
WholeRead ReadWhole(Reader& reader) {
    using State = typename Reader::State;
    StopWait wait;
    while (reader.state() == State::Wait || reader.state() == State::Again) {
        const int woke = wait.untilReadable(reader.fd());
        if (woke < 0)
            return {WholeRead::End::Failed, 0, std::strerror(errno)};
        if (woke > 0)
            return {WholeRead::End::Stopped, woke, {}};
        reader.readSome();
    }
    if (reader.state() == State::Failed)
        return {WholeRead::End::Failed, 0, reader.reason()};
    return {};
}

}  // namespace quelt
