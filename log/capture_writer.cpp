#include "log/capture_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "log/receive_log.h"
#include "log/receive_log_run.h"

namespace quelt {

CaptureWriter::CaptureWriter(std::string path, const CaptureHeader& header, CaptureWriterOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    auto refuse = [this](int err, const char* reason = nullptr) {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        throw LogError(path_, reason ? std::string(reason) : std::string(std::strerror(err)));
    };
    // Without O_NONBLOCK a fifo with no reader would hold the run in open() until one comes.
    do {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        refuse(errno, errno == ENXIO ? "not a regular file" : nullptr);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        refuse(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(0, "not a regular file");
    }
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        refuse(errno, errno == EWOULDBLOCK ? "is in use by another run" : nullptr);
    }
    // Two runs in one capture would make a file that no longer reads as one.
    if (::fstat(fd_, &st) != 0) {
        refuse(errno);
    }
    if (st.st_size > 0) {
        refuse(0, "is not empty: a capture file holds one run");
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refuse(errno);
    }
    try {
        WriteAll(fd_, {CaptureHeaderText(header)}, options_.write);
    } catch (const std::system_error& e) {
        refuse(e.code().value());
    }
    dirty_ = true;
    lastSync_ = now();
}

CaptureWriter::~CaptureWriter() {
    if (fd_ < 0) {
        return;
    }
    if (!failed_ && !pending_.empty()) {
        try {
            WriteAll(fd_, {pending_}, options_.write);
        } catch (const std::system_error&) {
            // Nothing to tell any more: the owner has gone.
        }
    }
    ::close(fd_);
}

std::chrono::steady_clock::time_point CaptureWriter::now() const {
    return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void CaptureWriter::add(std::int64_t micros, std::string_view bytes) {
    if (fd_ < 0 || failed_ || bytes.empty()) {
        poll();
        return;
    }
    if (pending_.empty()) {
        pendingSince_ = now();
    }
    AppendCaptureChunk(pending_, micros, bytes);
    poll();
}

void CaptureWriter::poll() {
    if (fd_ < 0) {
        return;
    }
    const auto t = now();
    if (!failed_ && !pending_.empty() &&
        (t - *pendingSince_ >= ReceiveLogRun::kWriteDelay ||
         pending_.size() >= ReceiveLogRun::kWriteBatchBytes)) {
        writePending();
    }
    if (!failed_ && dirty_ && t - lastSync_ >= ReceiveLogRun::kSyncEvery) {
        sync();
    }
    throwIfNew();
}

void CaptureWriter::writePending() {
    dirty_ = true;
    try {
        WriteAll(fd_, {pending_}, options_.write);
    } catch (const std::system_error& e) {
        fail(e.code().value());
    }
    pending_.clear();
    pendingSince_.reset();
}

void CaptureWriter::sync() {
    lastSync_ = now();
    if ((options_.sync ? options_.sync(fd_) : ::fdatasync(fd_)) != 0) {
        fail(errno);
        return;
    }
    dirty_ = false;
}

void CaptureWriter::finish(std::int64_t endMicros) {
    if (fd_ < 0) {
        return;
    }
    if (!failed_) {
        pending_.append(CaptureEndLine(endMicros));
        writePending();
    }
    if (!failed_) {
        sync();
    }
    if (::close(fd_) != 0 && errno != EINTR) {
        fail(errno);
    }
    fd_ = -1;
    throwIfNew();
}

void CaptureWriter::fail(int err) {
    // From here on nothing is written: a line cut by the failure stays the file's last, and a reader
    // refuses it rather than taking a capture that continues behind a gap.
    failed_ = true;
    pending_.clear();
    if (failure_ == 0 && !reported_) {
        failure_ = err != 0 ? err : EIO;
    }
}

void CaptureWriter::throwIfNew() {
    if (failure_ != 0 && !reported_) {
        reported_ = true;
        const int err = failure_;
        failure_ = 0;
        throw LogError(path_, std::strerror(err));
    }
}

}  // namespace quelt
