#pragma once
// The two views of a receive run on their way to the spool files: the event thread hands over the
// bytes each tick added, and a thread of the spooler's own renders their views and writes them, so
// that the cost of the views (about a third of the work per received character) is not the event
// thread's.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "log/spool_file.h"

namespace quelt {

class ViewSpooler {
public:
    // More than this many bytes handed over and not yet rendered hold up add(): a disk slower than
    // the line cannot make the views grow in memory.
    static constexpr std::size_t kMaxPending = 1 << 20;

    // `yieldWhenFull`: the spools share a file system with something that comes first (the log's raw
    // stream), so that a spool that finds it full frees space: the decimal view is given up, the
    // ASCII view keeps what it holds.
    ViewSpooler(std::unique_ptr<SpoolFile> ascii, std::unique_ptr<SpoolFile> decimal,
                bool yieldWhenFull = false);
    // Stops at once: what was handed over and not yet written is dropped with the spools.
    ~ViewSpooler();
    ViewSpooler(const ViewSpooler&) = delete;
    ViewSpooler& operator=(const ViewSpooler&) = delete;

    // Bytes whose views follow the views of everything handed over before; nothing once given up.
    void add(std::string_view bytes);
    // Makes at least `bytes` of room on the spools' file system, for a log whose raw stream finds it
    // full: the decimal view goes first, then the end of the ASCII view; neither takes more from
    // then on. Returns the bytes freed, 0 when nothing is left to give.
    std::uint64_t makeRoom(std::uint64_t bytes);
    // The errno of the first failed spool write not yet taken; 0 when there is none.
    int takeFailure();
    // Returns once the views of everything handed over are in the spool files, the last batches
    // included. Until the next add() the spools may then be read.
    void drain();
    const SpoolFile& ascii() const { return *ascii_; }
    const SpoolFile& decimal() const { return *decimal_; }
    SpoolFile& ascii() { return *ascii_; }
    SpoolFile& decimal() { return *decimal_; }

private:
    void run();
    void spool(std::string_view bytes, std::string& rendered);
    void flushSpools();
    void fail(int err);

    std::unique_ptr<SpoolFile> ascii_;
    std::unique_ptr<SpoolFile> decimal_;
    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits here for bytes, a drain or the stop
    std::condition_variable done_;  // add() and drain() wait here for the thread
    std::string pending_;
    bool busy_ = false;
    bool flushWanted_ = false;
    bool stopping_ = false;
    const bool yieldWhenFull_;
    bool yielded_ = false;             // the views gave room up: add() takes nothing more
    std::uint64_t freedByThread_ = 0;  // what a full spool gave up, not yet told by makeRoom()
    int failure_ = 0;
    std::thread thread_;  // last: it starts once everything above is there
};

}  // namespace quelt
