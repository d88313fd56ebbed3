#pragma once
// A pseudo-terminal pair for tests that need a real serial device: the slave is the device under
// test (its path goes to the control), the master is the far end of the line.
//
// The fixture keeps its own descriptor on the slave open for its whole life, so the master never
// reads EIO just because the control closed the slave between a probe and an open. Set
// holdSlave=false to leave the slave to the code under test alone. The slave starts in raw mode so
// that nothing is echoed or cooked before the control sets its own modes.
//
// Self-contained (POSIX and the standard library only) so that any test folder may include it.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quelt::test {

class PtyPair {
public:
    explicit PtyPair(bool holdSlave = true) {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::system_error(errno, std::generic_category(), "openpty");
        master_ = master;
        slave_ = slave;
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            closeAll();
            throw std::system_error(errno, std::generic_category(), "ptsname_r");
        }
        slavePath_ = name;
        termios raw{};
        if (::tcgetattr(slave_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave_, TCSANOW, &raw);
        }
        if (!holdSlave)
            closeSlave();
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() { closeAll(); }

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // The fixture's own slave descriptor; -1 when not held.
    int slaveFd() const { return slave_; }

    void closeMaster() { closeFd(master_); }
    void closeSlave() { closeFd(slave_); }

    // Writes every byte to the master, waiting while the line is full. False on an error.
    bool writeAll(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN) {
                    pollFor(POLLOUT, 100);
                    continue;
                }
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads from the master until `count` bytes came or `timeout` passed without reaching it;
    // returns what came. EIO (no slave open any more) ends the read like a timeout.
    std::string readMaster(std::size_t count, std::chrono::milliseconds timeout) const {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        while (got.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!pollFor(POLLIN, static_cast<int>(std::max<std::int64_t>(left.count(), 0))))
                break;
            const std::size_t want = std::min(sizeof buffer, count - got.size());
            const ssize_t n = ::read(master_, buffer, want);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    // Whatever the master can read within `timeout`, for checking that nothing arrived.
    std::string readMasterAvailable(std::chrono::milliseconds timeout) const {
        return readMaster(static_cast<std::size_t>(-1) / 2, timeout);
    }

private:
    bool pollFor(short events, int timeoutMs) const {
        pollfd p{master_, events, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
    static void closeFd(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    void closeAll() {
        closeFd(slave_);
        closeFd(master_);
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace quelt::test
