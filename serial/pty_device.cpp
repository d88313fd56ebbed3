#include "serial/pty_device.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "serial/comm_error.h"

namespace quelt {

namespace {

[[noreturn]] void Fail(const char* step, int error) {
    throw CommError("virtual port", std::string(step) + ": " + std::generic_category().message(error));
}

void SetFdFlags(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

PtyDevice::PtyDevice() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        Fail("posix_openpt", errno);
    SetFdFlags(master_);
    char name[128] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        const int error = errno;
        closeAll();
        Fail("pseudo-terminal slave", error);
    }
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        const int error = errno;
        closeAll();
        Fail(name, error);
    }
    termios raw{};
    if (::tcgetattr(slave_, &raw) != 0) {
        const int error = errno;
        closeAll();
        Fail("tcgetattr", error);
    }
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) {
        const int error = errno;
        closeAll();
        Fail("tcsetattr", error);
    }
}

PtyDevice::~PtyDevice() {
    closeAll();
}

void PtyDevice::closeAll() noexcept {
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = -1;
    master_ = -1;
}

}  // namespace quelt
