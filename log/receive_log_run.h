#pragma once
// The log of one receive run, written while the run goes on: the header and the first trailer line
// when it starts, the received bytes as they come, the rest of the trailer when it ends. The views
// are rendered beside the event thread and wait in spool files rather than in memory. The finished
// block is byte for byte LogHeaderText followed by LogTrailerText.
//
// On a disk that fills up the raw stream comes first. Spools on the log's own file system give
// their space up (both views at once) when they find it full, or when the stream does; at the end
// each view is copied as far as the room left allows, cut between two characters of the stream, so
// that the headings, the asterisk lines and the "Closed" line still fit. A stream that cannot be
// written whole ends the file where it was cut: an exact prefix of the block, no line after it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/file_io.h"
#include "log/receive_log.h"

namespace quelt {

class SpoolFile;
class ViewSpooler;

// What the window's core drives; tests may put their own behind Form1's log seam.
class ReceiveLog {
public:
    virtual ~ReceiveLog() = default;
    // The header and the first trailer write. Throws LogError: the run cannot start.
    virtual void begin(std::string_view runStamp, std::string_view lbl_Com, std::string_view lbl_Details) = 0;
    // One tick's hand-over. `stream` is everything received so far; during a run it only grows, and
    // its bytes past those already taken are new. The trailer's views are those of `stream` as the
    // last take() saw it, as the tick showed them. The new bytes go into the file at once, and the
    // sync is made when due. Throws LogError at most once a run, after taking everything: the block
    // will be incomplete (the reason says how many received bytes the file holds so far), and the
    // run goes on.
    virtual void take(std::string_view stream) = 0;
    // The bytes of `stream` not yet in the file go into it now: the control's event has just taken
    // them, and no tick need come first. The views wait for the tick's take(). Throws as take() does.
    virtual void takeArrived(std::string_view /*stream*/) {}
    // Writes the rest: the bytes of `stream` not yet in the file, the two views as the ticks handed
    // them over (as far as the room allows), the closing line; then syncs and closes the file. Writes
    // what it can when a write fails; throws LogError when the block is incomplete and no report of
    // take() said so with the number of received bytes the file holds in the end (the reason says
    // it), or for a failure of the sync. Later calls do nothing.
    virtual void finish(std::string_view stream, std::string_view closingTime) = 0;

    // finish() spread over calls, so that copying the views of a long run does not hold up the
    // event loop: beginFinish() writes what finish() writes before the views, each
    // continueFinish() copies at most `sliceBytes` of them and returns false once the block is
    // complete and the file closed. LogError is thrown as by finish(), by the call that completes
    // the block (its sync may go on: finishOnlyWaits() says so). The defaults do it all at once.
    virtual void beginFinish(std::string_view stream, std::string_view closingTime) {
        finish(stream, closingTime);
    }
    virtual bool continueFinish(std::uint64_t /*sliceBytes*/) { return false; }
    // Completes the finish at once, waiting for what goes on beside the caller.
    virtual void awaitFinish() {
        while (continueFinish(std::numeric_limits<std::uint64_t>::max())) {
        }
    }
    // Bytes of the views that the finish has still to copy.
    virtual std::uint64_t finishBytesLeft() const { return 0; }
    // True once the block is complete in the file and only its sync to the disk goes on, beside the
    // caller: continueFinish() then only looks whether it has ended, and an owner may look less often.
    virtual bool finishOnlyWaits() const { return false; }
    // When a take() with no new bytes has work to do, the sync of what was written; none while
    // nothing waits for it. A tick that finds nothing new need not come before then.
    virtual std::optional<std::chrono::steady_clock::time_point> syncDue() const { return std::nullopt; }
    // Received bytes in the file; all of them for a log that does not count.
    virtual std::uint64_t streamWritten() const { return std::numeric_limits<std::uint64_t>::max(); }
};

struct ReceiveLogOptions {
    // Monotonic time for the write and sync cadence; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    // The write and the sync of the log file; ::writev and ::fdatasync when empty. With a write of
    // its own the views are copied through it too, instead of by the kernel.
    WriteFn write;
    std::function<int(int fd)> sync;
    // Where the view spools go: the first that takes a file. Empty: the log's directory, then
    // $TMPDIR, then /tmp.
    std::vector<std::string> spoolDirectories;
};

class ReceiveLogRun : public ReceiveLog {
public:
    // What reached the file is synced to the disk at the first take() kSyncEvery after the last sync.
    static constexpr std::chrono::seconds kSyncEvery{5};

    // Opens the file for appending (created when absent), without waiting for anything: a fifo or
    // a device is refused with "not a regular file", a file another run holds with "is in use by
    // another receive run". Throws LogError naming `path`.
    explicit ReceiveLogRun(std::string path, ReceiveLogOptions options = {});
    // A run left unfinished keeps what reached the file: the header and the bytes written so far.
    ~ReceiveLogRun() override;
    ReceiveLogRun(const ReceiveLogRun&) = delete;
    ReceiveLogRun& operator=(const ReceiveLogRun&) = delete;

    void begin(std::string_view runStamp, std::string_view lbl_Com, std::string_view lbl_Details) override;
    void take(std::string_view stream) override;
    void takeArrived(std::string_view stream) override;
    void finish(std::string_view stream, std::string_view closingTime) override;
    void beginFinish(std::string_view stream, std::string_view closingTime) override;
    bool continueFinish(std::uint64_t sliceBytes) override;
    void awaitFinish() override;
    std::uint64_t finishBytesLeft() const override;
    bool finishOnlyWaits() const override;
    std::optional<std::chrono::steady_clock::time_point> syncDue() const override;

    const std::string& path() const { return path_; }
    // Bytes of the stream in the file.
    std::uint64_t streamWritten() const override { return written_; }

private:
    std::chrono::steady_clock::time_point now() const;
    void writeStream(std::string_view stream);
    bool writeStreamOnce(std::string_view stream, int& err);
    bool writeStreamMakingRoom(std::string_view stream);
    bool makeRoomForStream(std::string_view stream);
    std::uint64_t roomLeft() const;
    std::uint64_t copyPiece(SpoolFile& view, std::uint64_t sliceBytes);
    std::uint64_t cutBetweenCharacters(std::string_view piece, std::uint64_t n) const;
    std::uint64_t reserveAfter(int view) const;
    void keepFirst(int err);
    std::string heldText(std::uint64_t received, bool sofar) const;
    void reportFinal();
    void sync();
    void note(int err);
    void throwIfNew();
    template <class Step>
    void attempt(Step&& step);
    void complete();
    void endSync();

    std::string path_;
    ReceiveLogOptions options_;
    int fd_ = -1;
    std::unique_ptr<ViewSpooler> views_;
    std::size_t viewed_ = 0;  // bytes of the stream whose views went to the spooler
    std::uint64_t written_ = 0;
    std::chrono::steady_clock::time_point lastSync_{};
    bool dirty_ = false;
    bool logFailed_ = false;  // a write or sync of the log failed: no more writes until finish
    int failure_ = 0;         // the first failure of the run, not yet reported
    bool reported_ = false;   // one report in the run
    bool finished_ = false;
    bool sharesDisk_ = false;                   // the spools are on the log's file system
    int firstError_ = 0;                        // the errno of the run's first failure, the views' included
    bool viewsCut_ = false;                     // a view is not whole in the block
    std::optional<std::uint64_t> toldWritten_;  // the received bytes in the file, as last reported
    std::uint64_t received_ = 0;                // the stream's size at the last take() or the finish
    bool cutHere_ = false;                      // the view being copied ends where the room does
    bool finalReported_ = false;                // the end of an incomplete block was looked at

    // The finish in slices: which view is being copied (0 ASCII, 1 decimal, 2 done) and how far.
    int finishView_ = 2;
    std::uint64_t finishCopied_ = 0;
    std::string closingTime_;
    // The last sync and the close of a completed block, on a thread of their own: the sync of a long
    // run's views takes about as long as the disk needs to write them. Holds the two errno values.
    std::future<std::pair<int, int>> syncing_;
};

}  // namespace quelt
