#include "serial/device_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "serial/comm_error.h"

namespace quelt {

namespace {

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

}  // namespace

DeviceGuard::DeviceGuard(DeviceGuard&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DeviceGuard& DeviceGuard::operator=(DeviceGuard&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DeviceGuard::~DeviceGuard() {
    release();
}

void DeviceGuard::release() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

DeviceGuard DeviceGuard::Acquire(const std::string& device) {
    if (device.empty())
        throw CommError("(no device)", "no device for this port number");
    int fd = -1;
    do {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // A terminal in exclusive mode refuses a second open with EBUSY.
        throw CommError(device, error == EBUSY ? "in use" : ErrnoText(error));
    }
    DeviceGuard guard(fd);
    if (!::isatty(fd))
        throw CommError(device, "not a serial device");
    // Root passes the exclusive mode of a terminal that another program holds; ask for it instead.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        throw CommError(device, "in use");
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        throw CommError(device, error == EWOULDBLOCK ? "in use" : ErrnoText(error));
    }
    return guard;
}

}  // namespace quelt
