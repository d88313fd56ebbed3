#include "log/receive_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quelt {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kStars = "**********************************************************************";
static_assert(kStars.size() == 70);

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Every write of the log is its text followed by CR LF.
void WriteLine(LogSink& sink, std::string_view text) {
    std::string line;
    line.reserve(text.size() + kCrLf.size());
    line.append(text).append(kCrLf);
    sink.write(line);
}

}  // namespace

LogError::LogError(std::string path, std::string reason)
    : std::runtime_error(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)) {}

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

void AppendFileSink::write(std::string_view bytes) {
    if (fd_ < 0) {
        throw LogError(path_, ErrnoText(EBADF));
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw LogError(path_, ErrnoText(errno));
        }
        if (n == 0) {
            throw LogError(path_, ErrnoText(EIO));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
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

void WriteLogHeader(LogSink& sink, std::string_view runStamp, std::string_view lbl_Com,
                    std::string_view lbl_Details) {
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
    sink.write(header);
}

void WriteLogTrailer(LogSink& sink, std::string_view stream, std::string_view asciiView,
                     std::string_view decimalView, std::string_view closingTime) {
    WriteLine(sink, "The original Stream: \r\n");
    WriteLine(sink, stream);
    WriteLine(sink, kStars);
    WriteLine(sink, "\r\n\r\nASCII view: \r\n");
    WriteLine(sink, asciiView);
    WriteLine(sink, kStars);
    WriteLine(sink, "\r\n\r\nDecimal view: \r\n");
    WriteLine(sink, decimalView);
    WriteLine(sink, kStars);
    std::string closed = "Closed  ";
    closed.append(closingTime);
    WriteLine(sink, closed);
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
