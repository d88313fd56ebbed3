#include "serial/device_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "serial/comm_error.h"
#include "serial/exclusive_flag.h"

namespace quelt {

namespace {

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

int OpenDevice(const std::string& device) {
    int fd = -1;
    do {
        fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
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
    int fd = OpenDevice(device);
    if (fd < 0 && errno == EBUSY) {
        // A terminal in exclusive mode refuses a second open. A flag that no live program stands
        // behind is cleared through a descriptor of whoever keeps the device open, where we may
        // take one; otherwise the message says who left it and how to clear it.
        const ExclusiveLook look = LookAtExclusive(device, -1);
        if (!look.stale())
            throw CommError(device, "in use");
        if (!ClearThroughHolder(look))
            throw CommError(device, StaleFlagReason(look));
        fd = OpenDevice(device);
        if (fd < 0 && errno == EBUSY)
            throw CommError(device, "in use");
    }
    if (fd < 0)
        throw CommError(device, ErrnoText(errno));
    DeviceGuard guard(fd);
    if (!::isatty(fd))
        throw CommError(device, "not a serial device");
    // Root passes the exclusive mode of a terminal that another program holds; ask for it instead,
    // and clear it where it is stale.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        if (!LookAtExclusive(device, fd).stale() || ::ioctl(fd, TIOCNXCL) != 0)
            throw CommError(device, "in use");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        throw CommError(device, error == EWOULDBLOCK ? "in use" : ErrnoText(error));
    }
    return guard;
}

}  // namespace quelt
