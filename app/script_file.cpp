#include "app/script_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "app/stop_signals.h"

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

ScriptFile Failed(int error) {
    ScriptFile result;
    result.result = ScriptFile::Result::Failed;
    result.reason = std::strerror(error);
    return result;
}

std::string SizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

ScriptFile ReadScriptFile(const std::string& path, std::size_t maxBytes) {
    // Not blocking: opening a named pipe would otherwise wait for a writer where no signal can end
    // the wait. poll() below waits instead.
    const Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return Failed(errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return Failed(errno);
    if (S_ISDIR(info.st_mode))
        return Failed(EISDIR);

    const sigset_t stops = StopSignals::Set();
    const Fd stopFd(::signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC));
    ScriptFile result;
    char buffer[16 * 1024];
    for (;;) {
        pollfd waits[2] = {{file.get(), POLLIN, 0}, {stopFd.get(), POLLIN, 0}};
        if (::poll(waits, stopFd.get() >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return Failed(errno);
        }
        signalfd_siginfo stop{};
        if (waits[1].revents != 0 && ::read(stopFd.get(), &stop, sizeof stop) == sizeof stop) {
            result.result = ScriptFile::Result::Stopped;
            result.signal = static_cast<int>(stop.ssi_signo);
            return result;
        }
        // A named pipe without a writer yet shows nothing here (no hang-up before a writer came);
        // one whose writers have gone reads its rest and then its end.
        if (waits[0].revents == 0)
            continue;
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return Failed(errno);
        if (n == 0)
            return result;
        if (result.text.size() + static_cast<std::size_t>(n) > maxBytes) {
            result.result = ScriptFile::Result::Failed;
            result.text.clear();
            result.reason = "longer than " + SizeText(maxBytes) + ", too long for a script";
            return result;
        }
        result.text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace quelt
