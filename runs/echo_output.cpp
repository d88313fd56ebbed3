#include "runs/echo_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace quelt {

namespace {

bool WouldWait(int err) {
    return err == EAGAIN || err == EWOULDBLOCK;
}

}  // namespace

EchoOutput::EchoOutput(int fd) : fd_(fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    struct stat st {};
    // A stream that cannot be written (closed, or held by /dev/null for reading) is left as it is:
    // its first write tells why.
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || ::fstat(fd, &st) != 0)
        return;
    if (S_ISSOCK(st.st_mode)) {
        socket_ = true;
        return;
    }
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode) || (flags & O_NONBLOCK) != 0)
        return;  // a file takes what it is given; a stream already non-blocking never waits
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    mayWait_ = own_ < 0;
}

EchoOutput::~EchoOutput() {
    if (own_ >= 0)
        ::close(own_);
}

long EchoOutput::writeSome(std::string_view bytes) const {
    if (socket_)
        return ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (mayWait_) {
        // Without a description of our own: a write no longer than PIPE_BUF into a pipe that has
        // room does not wait.
        pollfd out{fd_, POLLOUT, 0};
        if (::poll(&out, 1, 0) == 0) {
            errno = EAGAIN;
            return -1;
        }
        bytes = bytes.substr(0, PIPE_BUF);
    }
    return ::write(fd(), bytes.data(), bytes.size());
}

std::size_t EchoOutput::writeNow(std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && error_ == 0) {
        const long n = writeSome(bytes.substr(taken));
        if (n > 0) {
            taken += static_cast<std::size_t>(n);
        } else if (n == 0) {
            error_ = EIO;
        } else if (errno != EINTR) {
            if (!WouldWait(errno))
                error_ = errno;
            break;
        }
    }
    return taken;
}

void EchoOutput::write(std::string_view text) {
    if (error_ != 0 || text.empty())
        return;
    flush();
    if (!holds())
        text.remove_prefix(writeNow(text));
    if (text.empty() || error_ != 0)
        return;
    const std::size_t room = kBacklogBytes - std::min(kBacklogBytes, held_.size() - from_);
    const std::size_t kept = std::min(room, text.size());
    if (from_ > 0 && from_ >= held_.size() / 2) {
        held_.erase(0, from_);  // what was written goes before the buffer grows
        from_ = 0;
    }
    held_.append(text.substr(0, kept));
    dropped_ += text.size() - kept;
}

void EchoOutput::flush() {
    if (!holds() || error_ != 0)
        return;
    from_ += writeNow(std::string_view(held_).substr(from_));
    if (!holds()) {
        held_.clear();
        from_ = 0;
    }
}

void EchoOutput::finish(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    flush();
    while (holds() && error_ == 0) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd out{fd(), POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;  // the reader has stopped taking
        const std::size_t before = held_.size() - from_;
        flush();
        if (holds() && held_.size() - from_ == before && (out.revents & POLLOUT) == 0)
            break;  // an error or a hang-up with nothing taken: the writes tell which no more
    }
    if (error_ == 0)
        dropped_ += held_.size() - from_;
    held_.clear();
    from_ = 0;
}

}  // namespace quelt
