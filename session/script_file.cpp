#include "session/script_file.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "session/script_reader.h"
#include "session/stop_signals.h"

namespace quelt {

namespace {

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

ScriptFile Failed(std::string reason) {
    ScriptFile result;
    result.result = ScriptFile::Result::Failed;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

ScriptFile ReadScriptFile(const std::string& path, std::size_t maxBytes) {
    ScriptReader reader(path, maxBytes);
    if (reader.state() == ScriptReader::State::Failed)
        return Failed(reader.reason());

    const sigset_t stops = StopSignals::Set();
    const Fd stopFd(::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC));
    for (;;) {
        pollfd waits[2] = {{reader.fd(), POLLIN, 0}, {stopFd.get(), POLLIN, 0}};
        if (::poll(waits, stopFd.get() >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Failed(std::strerror(errno));
        }
        signalfd_siginfo stop{};
        if (waits[1].revents != 0 && ::read(stopFd.get(), &stop, sizeof stop) == sizeof stop) {
            ScriptFile result;
            result.result = ScriptFile::Result::Stopped;
            result.signal = static_cast<int>(stop.ssi_signo);
            return result;
        }
        // A named pipe without a writer yet shows nothing here (no hang-up before a writer came);
        // one whose writers have gone reads its rest and then its end.
        if (waits[0].revents == 0)
            continue;
        switch (reader.readSome()) {
            case ScriptReader::State::Wait:
            case ScriptReader::State::Again:
                continue;
            case ScriptReader::State::Failed:
                return Failed(reader.reason());
            case ScriptReader::State::Done: {
                ScriptFile result;
                result.text = reader.text();
                return result;
            }
        }
    }
}

}  // namespace quelt
