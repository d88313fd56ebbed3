#include "log/replay_source.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "log/capture_reader.h"
#include "log/spool_file.h"

namespace quelt {

namespace {

// Enough of the file to tell the two kinds apart.
constexpr std::size_t kHeadBytes = 64;
constexpr std::size_t kReadBytes = 64 * 1024;

std::string Unreadable(int err) {
    return std::string("cannot be read: ") + std::strerror(err);
}

std::vector<std::string> SpoolDirectories() {
    std::vector<std::string> dirs;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
        dirs.emplace_back(tmp);
    }
    dirs.emplace_back("/tmp");
    return dirs;
}

std::string GiB(std::uint64_t bytes) {
    return bytes % (std::uint64_t{1} << 30) == 0 ? std::to_string(bytes >> 30) + " GiB"
                                                 : std::to_string(bytes) + " bytes";
}

// Whether the first bytes of a file (kHeadBytes of them, or all of a shorter one) begin a receive
// log; none when they begin neither kind the replay takes, or a capture of which a block was asked.
std::optional<bool> IsLog(std::string_view head, std::optional<int> block, std::string& error) {
    if (LooksLikeReceiveLog(head)) {
        return true;
    }
    if (head.rfind(kCaptureMagic, 0) != 0) {
        error = "is neither a capture file (its first line \"" + std::string(kCaptureMagic) + " " +
                std::to_string(kCaptureVersion) + "\") nor a receive log";
        return std::nullopt;
    }
    if (block) {
        error = "is a capture file: it has no blocks, only a receive log has";
        return std::nullopt;
    }
    return false;
}

ReplayLoad Loaded(LogBlockRead read) {
    if (!read.block) {
        return {std::nullopt, read.error};
    }
    ReplaySource source;
    source.kind = ReplaySource::Kind::kLogBlock;
    source.block = std::move(*read.block);
    return {std::move(source), {}};
}

ReplayLoad Loaded(CaptureParse parsed) {
    if (parsed.error) {
        return {std::nullopt, parsed.error->Text()};
    }
    ReplaySource source;
    source.capture = std::move(parsed.capture);
    return {std::move(source), {}};
}

// The file at `fd`, of `size` bytes, read in place.
ReplayLoad LoadAt(int fd, std::uint64_t size, std::optional<int> block) {
    std::string head(kHeadBytes, '\0');
    ssize_t n;
    do {
        n = ::pread(fd, head.data(), head.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return {std::nullopt, Unreadable(errno)};
    }
    head.resize(static_cast<std::size_t>(n));
    std::string error;
    const std::optional<bool> log = IsLog(head, block, error);
    if (!log) {
        return {std::nullopt, error};
    }
    return *log ? Loaded(ReadLogBlockAt(fd, size, block.value_or(-1))) : Loaded(ReadCaptureAt(fd));
}

}  // namespace

ReplayReader::ReplayReader(const std::string& path, std::optional<int> block, std::uint64_t maxStreamBytes)
    : block_(block), maxStreamBytes_(maxStreamBytes) {
    do {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        fail(Unreadable(errno));
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        fail(Unreadable(errno));
    } else if (S_ISDIR(st.st_mode)) {
        fail(Unreadable(EISDIR));
    } else if (S_ISREG(st.st_mode)) {
        finish(fd_, static_cast<std::uint64_t>(st.st_size));
    }
}

ReplayReader::~ReplayReader() {
    close();
}

void ReplayReader::close() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
}

ReplayReader::State ReplayReader::fail(std::string reason) {
    load_ = {std::nullopt, std::move(reason)};
    spool_.reset();
    close();
    return state_ = State::Failed;
}

ReplayReader::State ReplayReader::finish(int fd, std::uint64_t size) {
    load_ = LoadAt(fd, size, block_);
    spool_.reset();
    close();
    return state_ = load_.source ? State::Done : State::Failed;
}

ReplayReader::State ReplayReader::readSome() {
    if (state_ == State::Done || state_ == State::Failed) {
        return state_;
    }
    char buffer[kReadBytes];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return state_ = State::Wait;
    }
    if (n < 0) {
        return fail(Unreadable(errno));
    }
    if (n == 0) {
        return endStream();
    }
    streamed_ += static_cast<std::uint64_t>(n);
    if (streamed_ > maxStreamBytes_) {
        return fail("cannot be read whole: more than " + GiB(maxStreamBytes_) +
                    " from a pipe or a device, more than a replay takes");
    }
    return takeStream(std::string_view(buffer, static_cast<std::size_t>(n)));
}

ReplayReader::State ReplayReader::takeStream(std::string_view bytes) {
    if (kind_ != Kind::kUnknown) {
        return pass(bytes);
    }
    const std::size_t wanted = std::min(bytes.size(), kHeadBytes - head_.size());
    head_.append(bytes.substr(0, wanted));
    if (head_.size() < kHeadBytes) {
        return state_ = State::Again;
    }
    if (takeHead() == State::Failed) {
        return state_;
    }
    return pass(bytes.substr(wanted));
}

// The first bytes tell the kind of file, and go where the rest will.
ReplayReader::State ReplayReader::takeHead() {
    std::string error;
    const std::optional<bool> log = IsLog(head_, block_, error);
    if (!log) {
        return fail(error);
    }
    kind_ = *log ? Kind::kLog : Kind::kCapture;
    const std::string head = std::move(head_);
    head_.clear();
    return pass(head);
}

// Bytes of a file whose kind is known: to the capture's parse, or to the log's copy.
ReplayReader::State ReplayReader::pass(std::string_view bytes) {
    if (kind_ == Kind::kCapture) {
        parser_.feed(bytes);
        return parser_.refused() ? fail(parser_.finish().error->Text()) : (state_ = State::Again);
    }
    try {
        if (!spool_) {
            spool_ = std::make_unique<SpoolFile>(SpoolDirectories());
        }
        spool_->append(bytes);
    } catch (const std::system_error& e) {
        return fail("cannot be read: no place to hold it (" + e.code().message() + ")");
    }
    return state_ = State::Again;
}

ReplayReader::State ReplayReader::endStream() {
    if (kind_ == Kind::kUnknown && takeHead() == State::Failed) {
        return state_;
    }
    if (kind_ == Kind::kCapture) {
        load_ = Loaded(parser_.finish());
        close();
        return state_ = load_.source ? State::Done : State::Failed;
    }
    try {
        spool_->flush();
    } catch (const std::system_error& e) {
        return fail("cannot be read: no place to hold it (" + e.code().message() + ")");
    }
    return finish(spool_->fd(), spool_->size());
}

ReplayLoad LoadReplay(const std::string& path, std::optional<int> block) {
    ReplayReader reader(path, block);
    while (reader.state() == ReplayReader::State::Wait || reader.state() == ReplayReader::State::Again) {
        pollfd wait{reader.fd(), POLLIN, 0};
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR) {
            return {std::nullopt, Unreadable(errno)};
        }
        if (wait.revents != 0) {
            reader.readSome();
        }
    }
    return reader.take();
}

}  // namespace quelt
