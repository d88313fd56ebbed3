#include "log/capture_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "log/append_file.h"
#include "log/receive_log.h"
#include "log/receive_log_run.h"

namespace quelt {

CaptureWriter::CaptureWriter(std::string path, const CaptureHeader& header, CaptureWriterOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    const AppendFile file = OpenAppendLocked(path_, "is in use by another run");
    fd_ = file.fd;
    // Two runs in one capture would make a file that no longer reads as one.
    if (file.st.st_size > 0) {
        RefuseOpened(fd_, path_, "is not empty: a capture file holds one run");
    }
    try {
        WriteAll(fd_, {CaptureHeaderText(header)}, options_.write);
    } catch (const std::system_error& e) {
        RefuseOpened(fd_, path_, e.code().value());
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
        (t - *pendingSince_ >= kWriteDelay || pending_.size() >= kWriteBatchBytes)) {
        writePending();
    }
    if (!failed_ && dirty_ && t - lastSync_ >= ReceiveLogRun::kSyncEvery) {
        sync();
    }
    throwIfNew();
}

std::optional<std::chrono::steady_clock::time_point> CaptureWriter::due() const {
    if (fd_ < 0 || failed_)
        return std::nullopt;
    std::optional<std::chrono::steady_clock::time_point> at;
    if (!pending_.empty() && pendingSince_)
        at = *pendingSince_ + kWriteDelay;
    if (dirty_) {
        const auto sync = lastSync_ + ReceiveLogRun::kSyncEvery;
        at = at ? std::min(*at, sync) : sync;
    }
    return at;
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
