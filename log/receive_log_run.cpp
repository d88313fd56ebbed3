#include "log/receive_log_run.h"

#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>

#include "log/append_file.h"
#include "log/spool_file.h"
#include "log/view_cut.h"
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

// A view copied while the room is short goes a piece at a time through memory.
constexpr std::uint64_t kShortPieceBytes = 256 * 1024;
// What a stream that finds the disk full has the spools give up beyond what it needs at once.
constexpr std::uint64_t kRoomToSpare = 4 * 1024;

bool DiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

std::uint64_t Sum(std::initializer_list<std::string_view> parts) {
    std::uint64_t n = 0;
    for (std::string_view part : parts) {
        n += part.size();
    }
    return n;
}

}  // namespace

ReceiveLogRun::ReceiveLogRun(std::string path, ReceiveLogOptions options)
    : path_(std::move(path)), options_(std::move(options)) {
    const AppendFile file = OpenAppendLocked(path_, "is in use by another receive run");
    fd_ = file.fd;
    const struct stat& st = file.st;
    const auto dirs =
        options_.spoolDirectories.empty() ? DefaultSpoolDirectories(path_) : options_.spoolDirectories;
    try {
        auto ascii = std::make_unique<SpoolFile>(dirs);
        auto decimal = std::make_unique<SpoolFile>(dirs);
        // Spools on the log's own disk must never hold space that the raw stream needs.
        sharesDisk_ = ascii->device() == st.st_dev || decimal->device() == st.st_dev;
        views_ = std::make_unique<ViewSpooler>(std::move(ascii), std::move(decimal), sharesDisk_);
    } catch (const std::system_error& e) {
        RefuseOpened(fd_, path_, "no place for the views: " + e.code().message());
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
    // A view that cannot be spooled costs the views, never the stream: told at the end.
    if (const int err = views_->takeFailure(); err != 0) {
        viewsCut_ = true;
        keepFirst(err);
    }
    received_ = stream.size();
    // A reader of the file, and a kill, find every byte a tick or an event has taken: none waits
    // here for company.
    if (!logFailed_ && written_ < stream.size()) {
        writeStream(stream);
    }
    if (!logFailed_ && dirty_ && t - lastSync_ >= kSyncEvery) {
        sync();
    }
    throwIfNew();
}

void ReceiveLogRun::takeArrived(std::string_view stream) {
    if (finished_ || logFailed_ || written_ >= stream.size()) {
        return;
    }
    received_ = std::max<std::uint64_t>(received_, stream.size());
    writeStream(stream);
    throwIfNew();
}

std::optional<std::chrono::steady_clock::time_point> ReceiveLogRun::syncDue() const {
    if (logFailed_ || finished_ || !dirty_)
        return std::nullopt;
    return lastSync_ + kSyncEvery;
}

bool ReceiveLogRun::writeStreamOnce(std::string_view stream, int& err) {
    try {
        WriteAll(fd_, {Unwritten(stream, written_)}, options_.write, &written_);
        return true;
    } catch (const std::system_error& e) {
        err = e.code().value();
        return false;
    }
}

void ReceiveLogRun::writeStream(std::string_view stream) {
    dirty_ = true;
    writeStreamMakingRoom(stream);
}

// The stream's bytes go to the file; on a full disk that the spools share they make room first.
bool ReceiveLogRun::writeStreamMakingRoom(std::string_view stream) {
    int err = 0;
    while (!writeStreamOnce(stream, err)) {
        if (!DiskFull(err) || !makeRoomForStream(stream)) {
            logFailed_ = true;
            note(err);
            return false;
        }
    }
    return true;
}

// The spools on the log's disk give up what the stream's bytes still to be written need, and a
// little more.
bool ReceiveLogRun::makeRoomForStream(std::string_view stream) {
    if (!sharesDisk_ || views_->makeRoom(Unwritten(stream, written_).size() + kRoomToSpare) == 0) {
        return false;
    }
    viewsCut_ = true;
    keepFirst(ENOSPC);
    return true;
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
        viewsCut_ = true;
        keepFirst(err);
    }
    received_ = stream.size();
    // One more try after a failure in the run: the disk may have room again, and the file holds an
    // exact prefix of the block, so what follows continues it. A stream that stays cut ends it.
    logFailed_ = false;
    writeStreamMakingRoom(stream);
    attempt([&] {
        WriteAll(fd_, {kLogCrLf, kLogStars, kLogCrLf, kLogAsciiHeading, kLogCrLf}, options_.write);
    });
    closingTime_.assign(closingTime);
    finishView_ = 0;
    finishCopied_ = 0;
    cutHere_ = false;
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
        SpoolFile& view = finishView_ == 0 ? views_->ascii() : views_->decimal();
        const std::uint64_t slice = logFailed_ ? 0 : copyPiece(view, sliceBytes);
        finishCopied_ += slice;
        sliceBytes -= std::min(sliceBytes, std::max<std::uint64_t>(slice, 1));
        if (!logFailed_ && !cutHere_ && finishCopied_ < view.size()) {
            continue;
        }
        cutHere_ = false;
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

// The file system's room for the log: its free blocks, and what the file's last block has left.
std::uint64_t ReceiveLogRun::roomLeft() const {
    struct statvfs fs {};
    struct stat st {};
    if (::fstatvfs(fd_, &fs) != 0 || ::fstat(fd_, &st) != 0) {
        return std::numeric_limits<std::uint64_t>::max();  // cannot tell: the copy finds out
    }
    const std::uint64_t allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize + (allocated > size ? allocated - size : 0);
}

// What the block still needs after view `view` (0 ASCII, 1 decimal), the views aside.
std::uint64_t ReceiveLogRun::reserveAfter(int view) const {
    std::uint64_t bytes = Sum({kLogCrLf, kLogStars, kLogCrLf, kLogClosed, closingTime_, kLogCrLf});
    if (view == 0) {
        bytes += Sum({kLogCrLf, kLogStars, kLogCrLf, kLogDecimalHeading, kLogCrLf});
    }
    return bytes;
}

// How much of the `n` view bytes in `piece` (the view from finishCopied_ on) may go when the view
// ends after them: back to the last place between two characters of the stream.
std::uint64_t ReceiveLogRun::cutBetweenCharacters(std::string_view piece, std::uint64_t n) const {
    const std::uint64_t look = std::min<std::uint64_t>(n, kViewCutLookBack);
    const std::string_view before =
        piece.substr(static_cast<std::size_t>(n - look), static_cast<std::size_t>(look));
    return n - ViewCutBack(finishView_ == 0 ? ViewKind::Ascii : ViewKind::Decimal, before);
}

// Copies the next piece of a view, as much as the slice allows and the room leaves after what the
// block still needs; returns the bytes of the view it took. Where the room is short the view ends
// between two characters of the stream (cutHere_); a spool on the log's own disk first gives the
// piece's space back, so that the room it held becomes the log's.
std::uint64_t ReceiveLogRun::copyPiece(SpoolFile& view, std::uint64_t sliceBytes) {
    const std::uint64_t left = view.size() - finishCopied_;
    if (left == 0) {
        return 0;
    }
    const std::uint64_t reserve = reserveAfter(finishView_);
    const std::uint64_t room = roomLeft();
    const WriteFn& write = options_.write;
    const std::uint64_t whole = std::min(left, sliceBytes);
    if (left <= room && room - left >= reserve) {
        std::uint64_t n = whole;
        if (n < left || view.failed()) {
            // A slice ends between two characters too, so that wherever the copy stops the view is whole.
            const std::uint64_t look = std::min<std::uint64_t>(n, kViewCutLookBack);
            const std::string tail = view.read(finishCopied_ + n - look, static_cast<std::size_t>(look));
            const std::uint64_t back = tail.size() - cutBetweenCharacters(tail, tail.size());
            n = back < n ? n - back : n;  // a slice shorter than a character goes on from it next time
        }
        attempt([&] { view.copyRangeTo(fd_, finishCopied_, finishCopied_ + n, write); });
        return n;
    }
    std::uint64_t n = std::min(whole, kShortPieceBytes);
    std::string piece;
    if (sharesDisk_) {
        piece = view.read(finishCopied_, static_cast<std::size_t>(n));
        view.release(finishCopied_, finishCopied_ + piece.size());
        n = piece.size();
    }
    const std::uint64_t roomNow = sharesDisk_ ? roomLeft() : room;
    const std::uint64_t fits = roomNow > reserve ? roomNow - reserve : 0;
    if (n > fits || !sharesDisk_) {
        n = std::min(n, fits);
        if (!sharesDisk_) {
            piece = view.read(finishCopied_, static_cast<std::size_t>(n));
        }
        n = cutBetweenCharacters(piece, n);
        cutHere_ = true;
        viewsCut_ = true;
        keepFirst(ENOSPC);
    }
    if (!cutHere_ && n == left && view.failed()) {
        n = cutBetweenCharacters(piece, n);  // a spool that gave up its end holds a view cut anywhere
    }
    attempt([&] { WriteAll(fd_, {std::string_view(piece).substr(0, static_cast<std::size_t>(n))}, write); });
    return n;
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
        reportFinal();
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
    reportFinal();  // the block is in the file as it will stay: what it lacks is told now
}

void ReceiveLogRun::endSync() {
    const auto [syncError, closeError] = syncing_.get();
    reportFinal();
    if (syncError != 0) {
        note(syncError);
    } else if (closeError != 0) {
        note(closeError);
    }
    throwIfNew();
}

void ReceiveLogRun::keepFirst(int err) {
    if (firstError_ == 0) {
        firstError_ = err != 0 ? err : EIO;
    }
}

void ReceiveLogRun::note(int err) {
    keepFirst(err);
    if (failure_ == 0 && !reported_) {
        failure_ = err != 0 ? err : EIO;
    }
}

// How many of the received bytes the file holds.
std::string ReceiveLogRun::heldText(std::uint64_t received, bool soFar) const {
    const std::string m = std::to_string(received);
    if (written_ >= received) {
        return "; the file holds all " + m + (soFar ? " bytes received so far" : " received bytes");
    }
    return "; the file holds the first " + std::to_string(written_) + " of the " + m +
           (soFar ? " bytes received so far" : " received bytes");
}

void ReceiveLogRun::throwIfNew() {
    if (failure_ != 0 && !reported_) {
        reported_ = true;
        const int err = failure_;
        failure_ = 0;
        toldWritten_ = written_;
        throw LogError(path_, std::strerror(err) + heldText(received_, !finished_));
    }
}

// The end of an incomplete block is told with what the file holds, unless a report in the run
// told it already: the file holds no more of the stream than it said then.
void ReceiveLogRun::reportFinal() {
    const bool streamCut = written_ < received_;
    if (finalReported_ || (!streamCut && !viewsCut_ && !logFailed_)) {
        return;
    }
    finalReported_ = true;
    if (toldWritten_ && *toldWritten_ == written_ && streamCut) {
        failure_ = 0;
        return;
    }
    reported_ = true;
    failure_ = 0;
    toldWritten_ = written_;
    std::string reason = std::strerror(firstError_ != 0 ? firstError_ : EIO) + heldText(received_, false);
    if (!streamCut) {
        reason += logFailed_ ? ", but not the whole block" : ", but not all of their views";
    }
    throw LogError(path_, reason);
}

}  // namespace quelt
