#pragma once
// The capture file of one receive run, written while the run goes on: every chunk reaches the file
// within kWriteDelay of its arrival (at once when a batch is full), what reached it is synced at
// least every ReceiveLogRun::kSyncEvery, as the receive log is, and a run that is killed keeps every
// whole line that reached the file. Only the lines not yet written are held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/capture_format.h"
#include "log/file_io.h"

namespace quelt {

struct CaptureWriterOptions {
    // Monotonic time for the write and sync cadence; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    // The write and the sync of the file; ::writev and ::fdatasync when empty.
    WriteFn write;
    std::function<int(int fd)> sync;
};

class CaptureWriter {
public:
    // A chunk's line waits at most this long for the lines after it, or until this many bytes wait:
    // a chunk a millisecond costs one write in fifty.
    static constexpr std::chrono::milliseconds kWriteDelay{50};
    static constexpr std::size_t kWriteBatchBytes = 64 * 1024;

    // Creates the file, or takes an empty one, and writes the header. A file that holds anything is
    // refused ("is not empty: a capture file holds one run"), as are a fifo or a device ("not a
    // regular file") and a file another run writes ("is in use by another run"). Throws LogError
    // naming `path`.
    CaptureWriter(std::string path, const CaptureHeader& header, CaptureWriterOptions options = {});
    // Unfinished: the lines held are written (no end line), and the file is closed.
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // The bytes that arrived `micros` after the run's start (never less than the time before), then
    // what poll() does. Nothing is done for empty bytes.
    void add(std::int64_t micros, std::string_view bytes);
    // Writes the lines that are due and syncs when a sync is due. Call it on every tick while
    // holdsUnwritten(). Throws LogError once, for the first failed write or sync: the capture is
    // incomplete from there, and takes nothing more.
    void poll();
    // The lines held, the end line with the run's length, the sync and the close. Throws LogError for
    // a failure not yet reported. Later calls do nothing.
    void finish(std::int64_t endMicros);

    bool holdsUnwritten() const { return !pending_.empty() && !failed_; }
    // When poll() next has a write or a sync to make; none while there is nothing to do.
    std::optional<std::chrono::steady_clock::time_point> due() const;
    const std::string& path() const { return path_; }

private:
    std::chrono::steady_clock::time_point now() const;
    void writePending();
    void sync();
    void fail(int err);
    void throwIfNew();

    std::string path_;
    CaptureWriterOptions options_;
    int fd_ = -1;
    std::string pending_;  // whole lines, not yet written
    std::optional<std::chrono::steady_clock::time_point> pendingSince_;
    std::chrono::steady_clock::time_point lastSync_{};
    bool dirty_ = false;
    bool failed_ = false;
    int failure_ = 0;  // the first failure, until it is reported
    bool reported_ = false;
};

}  // namespace quelt
