#include "log/receive_log_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>

#include "log/spool_file.h"
#include "log/view_spooler.h"

namespace quelt {

namespace {

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::vector<std::string> DefaultSpoolDirectories(const std::string& logPath) {
    std::vector<std::string> dirs{DirectoryOf(logPath)};
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) {
        dirs.emplace_back(tmp);
    }
    dirs.emplace_back("/tmp");
    return dirs;
}

std::string_view Unwritten(std::string_view stream, std::uint64_t written) {
    return written < stream.size() ? stream.substr(static_cast<std::size_t>(written)) : std::string_view();
}

}  // namespace

ReceiveLogRun::ReceiveLogRun(std::string path, ReceiveLogOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    auto refuse = [this](int err, const char* reason = nullptr) {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        throw LogError(path_, reason ? std::string(reason) : std::string(std::strerror(err)));
    };
    // Without O_NONBLOCK a fifo with no reader would hold the window in open() until one comes.
    do {
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENXIO && ::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            refuse(err, "not a regular file");
        }
        refuse(err);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        refuse(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        refuse(0, "not a regular file");
    }
    // Two runs appending to one file would interleave their bytes; the lock goes with the descriptor.
    int locked;
    do {
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        refuse(errno, errno == EWOULDBLOCK ? "is in use by another receive run" : nullptr);
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refuse(errno);
    }
    const auto dirs =
        options_.spoolDirectories.empty() ? DefaultSpoolDirectories(path_) : options_.spoolDirectories;
    try {
        auto ascii = std::make_unique<SpoolFile>(dirs);
        auto decimal = std::make_unique<SpoolFile>(dirs);
        views_ = std::make_unique<ViewSpooler>(std::move(ascii), std::move(decimal));
    } catch (const std::system_error& e) {
        const std::string reason = "no place for the views: " + e.code().message();
        refuse(0, reason.c_str());
    }
}

// A sync still going on is waited for by the future's own destructor.
ReceiveLogRun::~ReceiveLogRun() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::chrono::steady_clock::time_point ReceiveLogRun::now() const {
    return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void ReceiveLogRun::begin(std::string_view runStamp, std::string_view lbl_Com, std::string_view lbl_Details) {
    const std::string header = LogHeaderText(runStamp, lbl_Com, lbl_Details);
    try {
        WriteAll(fd_, {header, kLogStreamHeading, kLogCrLf}, options_.write);
    } catch (const std::system_error& e) {
        throw LogError(path_, e.code().message());
    }
    dirty_ = true;
    lastSync_ = now();
}

void ReceiveLogRun::take(std::string_view stream) {
    if (finished_) {
        return;
    }
    const auto t = now();
    // The views go first: a log that cannot be written does not cost them their place.
    if (stream.size() > viewed_) {
        views_->add(stream.substr(viewed_));
        viewed_ = stream.size();
    }
    if (const int err = views_->takeFailure(); err != 0) {
        note(err);
    }
    const std::size_t waiting = Unwritten(stream, written_).size();
    if (waiting > 0 && !pendingSince_) {
        pendingSince_ = t;
    }
    if (!logFailed_ && pendingSince_ && (t - *pendingSince_ >= kWriteDelay || waiting >= kWriteBatchBytes)) {
        writeStream(stream);
    }
    if (!logFailed_ && dirty_ && t - lastSync_ >= kSyncEvery) {
        sync();
    }
    throwIfNew();
}

bool ReceiveLogRun::holdsUnwritten() const {
    return pendingSince_.has_value() && !logFailed_ && !finished_;
}

void ReceiveLogRun::writeStream(std::string_view stream) {
    dirty_ = true;
    try {
        WriteAll(fd_, {Unwritten(stream, written_)}, options_.write, &written_);
        pendingSince_.reset();
    } catch (const std::system_error& e) {
        logFailed_ = true;
        note(e.code().value());
    }
}

void ReceiveLogRun::sync() {
    lastSync_ = now();
    const int rc = options_.sync ? options_.sync(fd_) : ::fdatasync(fd_);
    if (rc != 0) {
        logFailed_ = true;
        note(errno);
        return;
    }
    dirty_ = false;
}

void ReceiveLogRun::finish(std::string_view stream, std::string_view closingTime) {
    beginFinish(stream, closingTime);
    awaitFinish();
}

void ReceiveLogRun::awaitFinish() {
    while (!syncing_.valid() && continueFinish(std::numeric_limits<std::uint64_t>::max())) {
    }
    if (syncing_.valid()) {
        endSync();
    }
}

bool ReceiveLogRun::finishOnlyWaits() const {
    return syncing_.valid();
}

// A step of the finish is skipped once one has failed: the file keeps an exact prefix of the block.
template <class Step>
void ReceiveLogRun::attempt(Step&& step) {
    if (logFailed_) {
        return;
    }
    try {
        step();
    } catch (const std::system_error& e) {
        logFailed_ = true;
        note(e.code().value());
    }
}

void ReceiveLogRun::beginFinish(std::string_view stream, std::string_view closingTime) {
    if (finished_) {
        return;
    }
    finished_ = true;
    views_->drain();
    if (const int err = views_->takeFailure(); err != 0) {
        note(err);
    }
    // One more try after a failure in the run: the disk may have room again, and the file holds an
    // exact prefix of the block, so what follows continues it.
    logFailed_ = false;
    const WriteFn& write = options_.write;
    attempt([&] { WriteAll(fd_, {Unwritten(stream, written_)}, write, &written_); });
    attempt([&] { WriteAll(fd_, {kLogCrLf, kLogStars, kLogCrLf, kLogAsciiHeading, kLogCrLf}, write); });
    closingTime_.assign(closingTime);
    finishView_ = 0;
    finishCopied_ = 0;
}

bool ReceiveLogRun::continueFinish(std::uint64_t sliceBytes) {
    if (syncing_.valid()) {
        if (syncing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return true;
        }
        endSync();
        return false;
    }
    if (finishView_ >= 2) {
        return false;
    }
    const WriteFn& write = options_.write;
    while (finishView_ < 2 && sliceBytes > 0) {
        const SpoolFile& view = finishView_ == 0 ? views_->ascii() : views_->decimal();
        const std::uint64_t left = logFailed_ ? 0 : view.size() - finishCopied_;
        const std::uint64_t slice = std::min(left, sliceBytes);
        attempt([&] { view.copyRangeTo(fd_, finishCopied_, finishCopied_ + slice, write); });
        finishCopied_ += slice;
        sliceBytes -= slice;
        if (!logFailed_ && finishCopied_ < view.size()) {
            continue;
        }
        if (finishView_ == 0) {
            attempt([&] {
                WriteAll(fd_, {kLogCrLf, kLogStars, kLogCrLf, kLogDecimalHeading, kLogCrLf}, write);
            });
        }
        ++finishView_;
        finishCopied_ = 0;
    }
    if (finishView_ < 2) {
        return true;
    }
    complete();
    return syncing_.valid();
}

std::uint64_t ReceiveLogRun::finishBytesLeft() const {
    if (finishView_ >= 2 || logFailed_) {
        return 0;
    }
    const std::uint64_t decimal = views_->decimal().size();
    return finishView_ == 0 ? views_->ascii().size() - finishCopied_ + decimal : decimal - finishCopied_;
}

void ReceiveLogRun::complete() {
    attempt([&] {
        WriteAll(fd_, {kLogCrLf, kLogStars, kLogCrLf, kLogClosed, closingTime_, kLogCrLf}, options_.write);
    });
    const int fd = fd_;
    fd_ = -1;
    if (logFailed_) {
        views_.reset();
        if (::close(fd) != 0 && errno != EINTR) {
            note(errno);
        }
        throwIfNew();
        return;
    }
    // The block is complete: the next run into this file may append behind it while it syncs. The
    // spools go on the same thread: the kernel frees their pages when they close, a long run's
    // hundreds of MiB in some 50 ms.
    ::flock(fd, LOCK_UN);
    syncing_ =
        std::async(std::launch::async, [fd, sync = options_.sync, views = std::move(views_)]() mutable {
            views.reset();
            const int synced = sync ? sync(fd) : ::fdatasync(fd);
            const int syncError = synced != 0 ? (errno != 0 ? errno : EIO) : 0;
            const int closeError = ::close(fd) != 0 && errno != EINTR ? errno : 0;
            return std::pair{syncError, closeError};
        });
}

void ReceiveLogRun::endSync() {
    const auto [syncError, closeError] = syncing_.get();
    if (syncError != 0) {
        note(syncError);
    } else if (closeError != 0) {
        note(closeError);
    }
    throwIfNew();
}

void ReceiveLogRun::note(int err) {
    if (failure_ == 0 && !reported_) {
        failure_ = err != 0 ? err : EIO;
    }
}

void ReceiveLogRun::throwIfNew() {
    if (failure_ != 0 && !reported_) {
        reported_ = true;
        const int err = failure_;
        failure_ = 0;
        throw LogError(path_, std::strerror(err));
    }
}

}  // namespace quelt
