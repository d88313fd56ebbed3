#include "log/replay_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/capture_reader.h"

namespace quelt {

namespace {

// Enough of the file to tell the two kinds apart.
constexpr std::size_t kHeadBytes = 64;

// The first bytes of the file, or the reason they cannot be read.
bool ReadHead(const std::string& path, std::string& head, std::string& error) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    head.resize(kHeadBytes);
    ssize_t n;
    do {
        n = ::read(fd, head.data(), head.size());
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        error = std::string("cannot be read: ") + std::strerror(err);
        return false;
    }
    head.resize(static_cast<std::size_t>(n));
    return true;
}

}  // namespace

ReplayLoad LoadReplay(const std::string& path, std::optional<int> block) {
    std::string head;
    std::string error;
    if (!ReadHead(path, head, error)) {
        return {std::nullopt, error};
    }
    if (LooksLikeReceiveLog(head)) {
        LogBlockRead read = ReadLogBlock(path, block.value_or(-1));
        if (!read.block) {
            return {std::nullopt, read.error};
        }
        ReplaySource source;
        source.kind = ReplaySource::Kind::kLogBlock;
        source.block = std::move(*read.block);
        return {std::move(source), {}};
    }
    if (head.rfind(kCaptureMagic, 0) != 0) {
        return {std::nullopt, "is neither a capture file (its first line \"" + std::string(kCaptureMagic) +
                                  " " + std::to_string(kCaptureVersion) + "\") nor a receive log"};
    }
    if (block) {
        return {std::nullopt, "is a capture file: it has no blocks, only a receive log has"};
    }
    CaptureParse parsed = ReadCaptureFile(path);
    if (parsed.error) {
        return {std::nullopt, parsed.error->Text()};
    }
    ReplaySource source;
    source.capture = std::move(parsed.capture);
    return {std::move(source), {}};
}

}  // namespace quelt
