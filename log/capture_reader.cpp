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
    CaptureParse parsed = ReadCaptureAt(fd);
    ::close(fd);
    return parsed;
}

CaptureParse ReadCaptureAt(int fd) {
    CaptureParser parser;
    std::vector<char> buffer(kReadBytes);
    for (off_t offset = 0; !parser.refused();) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return Unreadable(errno);
        }
        if (n == 0) {
            break;
        }
        parser.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        offset += n;
    }
    return parser.finish();
}

}  // namespace quelt
