#pragma once
// A pseudo-terminal standing in for a serial device: the window's control opens the slave by its
// path, the test reads and writes the master.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quelt::test {

class Pty {
public:
    Pty() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        path_ = name;
        // Raw on both ends, so that NUL, CR and the rest pass untouched and nothing is echoed.
        for (int fd : {master_, slave_}) {
            termios t{};
            tcgetattr(fd, &t);
            cfmakeraw(&t);
            tcsetattr(fd, TCSANOW, &t);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        close(master_);
        close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    int master() const { return master_; }

    // Writes what the master can take now; returns the number of bytes written.
    std::size_t writeSome(std::string_view bytes) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        return n > 0 ? std::size_t(n) : 0;
    }
    // Everything the window has written so far.
    std::string readAvailable() {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                return out;
            }
            out.append(buf, std::size_t(n));
        }
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

}  // namespace quelt::test
