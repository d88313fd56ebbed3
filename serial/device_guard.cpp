#include "serial/device_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// Whether any process we can see has the terminal `device` open, our own descriptor `ours` aside.
// The exclusive flag stays on a terminal whose holder ended without closing it (killed, or ended
// by its toolkit); then nobody holds it and the message says so instead of "in use".
bool SomeoneHolds(const std::string& device, int ours) {
    struct stat target {};
    if (::stat(device.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
        return true;  // nothing to compare with: keep the plain answer
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return true;
    const std::string self = std::to_string(::getpid());
    bool held = false;
    while (!held) {
        const dirent* process = ::readdir(proc);
        if (process == nullptr)
            break;
        const std::string pid = process->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.c_str());
        if (fds == nullptr)
            continue;  // gone, or another user's: not seen
        while (const dirent* entry = ::readdir(fds)) {
            const std::string fd = entry->d_name;
            if (fd == "." || fd == ".." || (pid == self && fd == std::to_string(ours)))
                continue;
            struct stat st {};
            if (::stat((fdDir + "/" + fd).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == target.st_rdev) {
                held = true;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return held;
}

std::string ExclusiveReason(const std::string& device, int ours) {
    return SomeoneHolds(device, ours)
               ? "in use"
               : "held exclusively; the program that held it may have ended without releasing it";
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
        throw CommError(device, error == EBUSY ? ExclusiveReason(device, -1) : ErrnoText(error));
    }
    DeviceGuard guard(fd);
    if (!::isatty(fd))
        throw CommError(device, "not a serial device");
    // Root passes the exclusive mode of a terminal that another program holds; ask for it instead.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0)
        throw CommError(device, ExclusiveReason(device, fd));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        throw CommError(device, error == EWOULDBLOCK ? "in use" : ErrnoText(error));
    }
    return guard;
}

}  // namespace quelt
