#pragma once
// The echo of a receive run on standard output, one line per frame: the frame in hexadecimal (or as
// one of the two views), after the time its first byte came when asked. Bytes come in pieces as the
// line delivers them; a frame may span pieces, and a frame that never ends is cut at kMaxFrameBytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/iso_time.h"

namespace quelt {

enum class EchoStyle {
    kHex,      // "02 31 0D 0A": two upper-case hex digits a byte, one space between
    kAscii,    // the ASCII view of the frame, as a terminal shows it (AppendTerminalAsciiView)
    kDecimal,  // the decimal view of the frame
};

enum class EchoStamp {
    kNone,
    kIso,       // "2024-03-07T09:05:03.123+01:00 ": the local time of the frame's first byte
    kRelative,  // "12.345 ": seconds from the start of the run
};

struct EchoSplit {
    enum class Kind { kLf, kCr, kEvery };
    Kind kind = Kind::kLf;  // a frame ends after LF, after CR, or after `every` bytes
    std::size_t every = 0;  // 1 to kMaxFrameBytes, for kEvery
};

struct EchoOptions {
    EchoStyle style = EchoStyle::kHex;
    EchoSplit split;
    EchoStamp stamp = EchoStamp::kNone;
    WallTime start;  // the run's start; a frame's ISO time is start + its arrival time
};

class EchoLines {
public:
    // A frame with no end in sight is put out as a line of this many bytes, and the next byte starts a
    // new frame with its own time: a line never grows without bound.
    static constexpr std::size_t kMaxFrameBytes = 1024;

    explicit EchoLines(EchoOptions options);

    // Bytes that arrived `micros` after the start (never less than the time before); every line they
    // complete is appended to `out`, each ending with LF.
    void add(std::string_view bytes, std::int64_t micros, std::string& out);
    // The frame begun and not yet ended, as a line of its own: at the end of the run.
    void flush(std::string& out);
    bool holdsFrame() const { return !frame_.empty(); }

private:
    void putLine(std::string& out);

    EchoOptions options_;
    std::size_t limit_;
    std::string frame_;
    std::int64_t frameMicros_ = 0;
};

}  // namespace quelt
