#include "log/capture_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quelt {

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;

CaptureParse Unreadable(int err) {
    return {{}, CaptureError{0, std::string("cannot be read: ") + std::strerror(err)}};
}

}  // namespace

CaptureParse ReadCaptureFile(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Unreadable(errno);
    }
    CaptureParser parser;
    std::vector<char> buffer(kReadBytes);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return Unreadable(err);
        }
        if (n == 0 || parser.refused()) {
            break;
        }
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return parser.finish();
}

}  // namespace quelt
