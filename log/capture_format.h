#pragma once
// The capture file: what a receive run got, chunk by chunk, with the time each chunk arrived. A plain
// text of lines ending in LF (docs/CAPTURE.md): the line "quelt-capture 1", the header lines (line
// settings, start time, what wrote it), then one chunk a line, "MICROS HEX HEX ...", and the line
// "end MICROS" when the run ended as asked; "#" starts a comment.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/timed_chunk.h"

namespace quelt {

inline constexpr int kCaptureVersion = 1;
inline constexpr std::string_view kCaptureMagic = "quelt-capture";

struct CaptureHeader {
    std::string line;   // the line settings, "9600,E,7,1"
    std::string start;  // the run's start, ISO 8601 with the offset from UTC
    std::string by;     // what wrote the file, "quelt 1.0.0 receive --port /dev/ttyUSB0"
};

struct Capture {
    CaptureHeader header;
    std::vector<TimedChunk> chunks;         // in file order, times never decreasing, none empty
    std::optional<std::int64_t> endMicros;  // the run's length, when the file has its end line
    // Where each chunk begins in the file, and the end line's number, for a message about one.
    std::vector<int> chunkLines;
    int endLine = 0;
};

struct CaptureError {
    int line = 0;  // 0 when the fault is not in a line (the file could not be read)
    std::string message;
    // "line 3: bad hex 'G1'".
    std::string Text() const;
};

struct CaptureParse {
    Capture capture;
    std::optional<CaptureError> error;  // the first refused line; the capture is then empty
};

// The header lines, from the magic line to the comment that explains the chunk lines. Control
// characters in the fields become "?": each field stays on its line.
std::string CaptureHeaderText(const CaptureHeader& header);
// The chunk's lines: its bytes in lines of at most kCaptureBytesPerLine, all at `micros`.
inline constexpr std::size_t kCaptureBytesPerLine = 256;
void AppendCaptureChunk(std::string& out, std::int64_t micros, std::string_view bytes);
std::string CaptureEndLine(std::int64_t micros);

// Reads a capture in pieces as they come from a file, so that only the chunks are held, not the text.
class CaptureParser {
public:
    // A longer line is refused: it cannot be one the writer made, and it would have to be held whole.
    static constexpr std::size_t kMaxLineBytes = 1 << 20;
    // Far beyond any run (about 31 years), and small enough for any sum of times to fit 64 bits.
    static constexpr std::int64_t kMaxMicros = 1'000'000'000'000'000LL;

    void feed(std::string_view text);
    // After the last piece: the capture, or the first refused line (a last line without its LF
    // included: the file was cut off).
    CaptureParse finish();
    // A line was refused: the pieces still to come change nothing.
    bool refused() const { return error_.has_value(); }

private:
    void takeLine(std::string_view line);
    void refuse(std::string message);
    void takeHeader(std::string_view key, std::string_view value);
    void takeChunk(std::string_view time, std::string_view rest);
    void takeEnd(std::string_view rest);

    Capture capture_;
    std::optional<CaptureError> error_;
    std::string partial_;  // the line begun in the last piece
    int line_ = 0;         // lines taken so far
    bool pastHeader_ = false;
};

// The whole text at once.
CaptureParse ParseCapture(std::string_view text);

}  // namespace quelt
