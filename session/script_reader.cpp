#include "session/script_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelt {

namespace {

std::string SizeText(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

ScriptReader::ScriptReader(const std::string& path, std::size_t maxBytes) : maxBytes_(maxBytes) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        fail(std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        fail(std::strerror(errno));
        return;
    }
    if (S_ISDIR(info.st_mode))
        fail(std::strerror(EISDIR));
}

ScriptReader::~ScriptReader() {
    close();
}

void ScriptReader::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

ScriptReader::State ScriptReader::fail(std::string reason) {
    reason_ = std::move(reason);
    text_.clear();
    close();
    return state_ = State::Failed;
}

ScriptReader::State ScriptReader::readSome() {
    if (state_ == State::Done || state_ == State::Failed)
        return state_;
    char buffer[16 * 1024];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return state_ = State::Wait;
    if (n < 0)
        return fail(std::strerror(errno));
    if (n == 0) {
        close();
        return state_ = State::Done;
    }
    if (text_.size() + static_cast<std::size_t>(n) > maxBytes_) {
        return fail("longer than " + SizeText(maxBytes_) + ", too long for a script");
    }
    text_.append(buffer, static_cast<std::size_t>(n));
    return state_ = State::Again;
}

}  // namespace quelt
