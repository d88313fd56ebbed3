#pragma once
// What a replay sends, read and checked whole before anything opens: the chunks of a capture file at
// their times, or the stream of one block of a receive log, which has no timing of its own.
//
// The file is opened and read once, so that a pipe, a process substitution, /dev/stdin or a named
// pipe gives all its bytes: a regular file is read in place. Anything else is taken a read at a
// time as its bytes come, at most kMaxReplayStreamBytes, and told by its first bytes at once: a
// capture is parsed as it comes (a bad line refused where it is), a receive log is copied into a
// file with no name ($TMPDIR, else /tmp) and read from there as a regular file would be, and
// anything else is refused without reading on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "log/capture_format.h"
#include "log/log_block_reader.h"

namespace quelt {

class SpoolFile;

struct ReplaySource {
    enum class Kind { kCapture, kLogBlock };
    Kind kind = Kind::kCapture;
    Capture capture;  // kCapture
    LogBlock block;   // kLogBlock
};

struct ReplayLoad {
    std::optional<ReplaySource> source;
    // When there is none: "line 3: bad hex 'G1'", "has 2 blocks; there is no block 5", ... The caller
    // puts the path in front.
    std::string error;
};

// The most a replay takes from a file that is not a regular one: enough for a receive log whose
// largest block (kMaxLogBlockStream) is there with its two views.
inline constexpr std::uint64_t kMaxReplayStreamBytes = std::uint64_t{16} << 30;

// Reading a replay's file a read at a time, so that whoever waits for it chooses how (`quelt send`
// waits in poll() with its stop signals beside).
class ReplayReader {
public:
    enum class State {
        Wait,    // nothing to read now: wait until fd() is readable, then readSome()
        Again,   // bytes came: read again
        Done,    // take() has the source, or why there is none
        Failed,  // likewise: take() has the reason
    };

    // Opens `path` without blocking (a named pipe without a writer would otherwise wait where nothing
    // can end the wait); a regular file is read and checked whole at once. `block` as for LoadReplay.
    ReplayReader(const std::string& path, std::optional<int> block,
                 std::uint64_t maxStreamBytes = kMaxReplayStreamBytes);
    ~ReplayReader();
    ReplayReader(const ReplayReader&) = delete;
    ReplayReader& operator=(const ReplayReader&) = delete;

    // One read, once fd() is readable (a named pipe shows nothing before its first writer came, and
    // its end once its writers have gone).
    State readSome();

    State state() const { return state_; }
    // The descriptor to wait on while the state is Wait or Again; -1 once the read is over.
    int fd() const { return fd_; }
    // The reason when Failed.
    const std::string& reason() const { return load_.error; }
    // Once the read is over: the source, or the error.
    ReplayLoad take() { return std::move(load_); }

private:
    enum class Kind { kUnknown, kCapture, kLog };

    State finish(int fd, std::uint64_t size);
    State fail(std::string reason);
    State takeStream(std::string_view bytes);
    State takeHead();
    State endStream();
    State pass(std::string_view bytes);
    void close();

    int fd_ = -1;
    std::optional<int> block_;
    std::uint64_t maxStreamBytes_;
    // A file that is not a regular one: its first bytes until they tell its kind, then a capture's
    // parse or a log's copy.
    std::uint64_t streamed_ = 0;
    std::string head_;
    Kind kind_ = Kind::kUnknown;
    CaptureParser parser_;
    std::unique_ptr<SpoolFile> spool_;
    State state_ = State::Wait;
    ReplayLoad load_;
};

// The file at `path` as its first line shows it: a capture, or a receive log whose block `block` is
// taken (the last when none is given; see ReadLogBlock for the numbers). A block asked of a capture is
// refused. Waits in poll() for a pipe's bytes, with nothing beside.
ReplayLoad LoadReplay(const std::string& path, std::optional<int> block = std::nullopt);

}  // namespace quelt
