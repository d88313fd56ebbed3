#include "log/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/receive_log.h"

namespace quelt {

void RefuseOpened(int& fd, const std::string& path, const std::string& reason) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    throw LogError(path, reason);
}

void RefuseOpened(int& fd, const std::string& path, int err) {
    RefuseOpened(fd, path, std::string(std::strerror(err)));
}

AppendFile OpenAppendLocked(const std::string& path, const char* inUse) {
    AppendFile file;
    auto refuse = [&](int err, const char* reason = nullptr) {
        if (reason)
            RefuseOpened(file.fd, path, std::string(reason));
        RefuseOpened(file.fd, path, err);
    };
    // Without O_NONBLOCK a fifo with no reader would hold the run in open() until one comes.
    do {
        file.fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            refuse(err, "not a regular file");
        refuse(err);
    }
    if (::fstat(file.fd, &file.st) != 0)
        refuse(errno);
    if (!S_ISREG(file.st.st_mode))
        refuse(0, "not a regular file");
    // The lock goes with the descriptor: it ends when the run closes the file, or the program ends.
    int locked;
    do {
        locked = ::flock(file.fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0)
        refuse(errno, errno == EWOULDBLOCK ? inUse : nullptr);
    // What another run may have written before the lock was ours.
    if (::fstat(file.fd, &file.st) != 0)
        refuse(errno);
    const int flags = ::fcntl(file.fd, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        refuse(errno);
    return file;
}

}  // namespace quelt
