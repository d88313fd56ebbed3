#include "log/receive_log.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quelt {

namespace {

constexpr std::string_view kCrLf = kLogCrLf;
constexpr std::string_view kStars = kLogStars;
static_assert(kStars.size() == 70);

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Every write of the log is its text followed by CR LF.
}  // namespace

AppendFileSink::AppendFileSink(std::string path) : path_(std::move(path)) {
    do {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        throw LogError(path_, ErrnoText(errno));
    }
}

AppendFileSink::~AppendFileSink() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void LogSink::writeLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + kCrLf.size());
    line.append(text).append(kCrLf);
    write(line);
}

void AppendFileSink::write(std::string_view bytes) {
    writeAll(bytes, {});
}

void AppendFileSink::writeLine(std::string_view text) {
    writeAll(text, kCrLf);
}

// Both parts in one writev, continued after a partial write until every byte is in the file.
void AppendFileSink::writeAll(std::string_view first, std::string_view second) {
    if (fd_ < 0) {
        throw LogError(path_, ErrnoText(EBADF));
    }
    while (!first.empty() || !second.empty()) {
        iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                          {const_cast<char*>(second.data()), second.size()}};
        const ssize_t n = ::writev(fd_, parts, 2);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw LogError(path_, ErrnoText(errno));
        }
        if (n == 0) {
            throw LogError(path_, ErrnoText(EIO));
        }
        auto done = static_cast<std::size_t>(n);
        const std::size_t fromFirst = std::min(done, first.size());
        first.remove_prefix(fromFirst);
        second.remove_prefix(done - fromFirst);
    }
}

void AppendFileSink::close() {
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    // The descriptor is gone after close() on Linux even when it fails, so it is never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        throw LogError(path_, ErrnoText(errno));
    }
}

std::string LogHeaderText(std::string_view runStamp, std::string_view lbl_Com, std::string_view lbl_Details) {
    std::string header;
    header.reserve(40 + runStamp.size() + lbl_Com.size() + lbl_Details.size());
    header.append(kCrLf)
        .append(kCrLf)
        .append("Data retrieved on:  ")
        .append(runStamp)
        .append(kCrLf)
        .append(lbl_Com)
        .append("     ")
        .append(lbl_Details)
        .append(kCrLf)
        .append(kCrLf);
    return header;
}

void WriteLogHeader(LogSink& sink, std::string_view runStamp, std::string_view lbl_Com,
                    std::string_view lbl_Details) {
    sink.write(LogHeaderText(runStamp, lbl_Com, lbl_Details));
}

void WriteLogTrailer(LogSink& sink, std::string_view stream, std::string_view asciiView,
                     std::string_view decimalView, std::string_view closingTime) {
    sink.writeLine(kLogStreamHeading);
    sink.writeLine(stream);
    sink.writeLine(kStars);
    sink.writeLine(kLogAsciiHeading);
    sink.writeLine(asciiView);
    sink.writeLine(kStars);
    sink.writeLine(kLogDecimalHeading);
    sink.writeLine(decimalView);
    sink.writeLine(kStars);
    std::string closed(kLogClosed);
    closed.append(closingTime);
    sink.writeLine(closed);
}

std::string LogFileName(std::string_view typedName) {
    return typedName.empty() ? std::string("logfile.txt") : std::string(typedName);
}

std::string LogFilePath(std::string_view directory, std::string_view fileName) {
    std::string path(directory);
    path.push_back('/');
    path.append(fileName);
    return path;
}

}  // namespace quelt
