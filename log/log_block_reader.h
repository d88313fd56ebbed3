#pragma once
// One block of a receive log read back: its header lines and the received stream byte for byte, for
// a replay of what a run received. The file is read a window at a time, so a log of many blocks is
// never held; only the chosen block's stream is.
//
// The stream is found the way the writer makes it: it starts after "The original Stream: " CR LF
// CR LF and ends where the whole trailer follows (CR LF, 70 asterisks, CR LF, CR LF CR LF
// "ASCII view: " CR LF CR LF, the ASCII view, ... the decimal view, CR LF, 70 asterisks, CR LF,
// "Closed  ", the time, CR LF) whose two views are those of the stream's first bytes (all of them,
// or all but those that came after the run's last tick) and that ends the file or is followed by
// the next block. A line of asterisks, a heading or a whole trailer inside the stream is therefore
// taken as the stream's own. The one reading that is ambiguous is chosen so: a stream that holds the
// start of a block header (CR LF CR LF "Data retrieved on:  ", a line, a line, CR LF "The original
// Stream: " CR LF CR LF) before its trailer is taken to end there, cut, as a run that was killed and
// followed by another; that is far more common than a receive log sent down a line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelt {

struct LogBlock {
    int number = 0;        // from 1, the first block of the file
    std::string runStamp;  // as the header has it, "03/07/2024 09:05:03 AM"
    std::string portLine;  // the second header line, "COM 1     1200,N,8,1"
    // The two parts of portLine: the port's caption and the line's settings, which hold no blank;
    // settings is empty when the line has no blank-separated last word.
    std::string portName;  // "COM 1"
    std::string settings;  // "1200,N,8,1"
    std::string raw;       // the received stream
    // False for a block without its trailer (a run that was killed, a write that failed): its stream is
    // everything after its header, up to the next block or the end of the file.
    bool complete = true;
};

struct LogBlockRead {
    std::optional<LogBlock> block;
    std::string error;  // when there is no block: "is not a receive log ...", "has 2 blocks; ..."
};

// The largest stream a block may hand over; a larger one is refused rather than held.
inline constexpr std::uint64_t kMaxLogBlockStream = std::uint64_t{1} << 30;

// Block `number` of the log at `path`: 1 is the first, 2 the second; -1 the last, -2 the one before.
// 0 is refused. The error names no path; the caller puts it in front.
LogBlockRead ReadLogBlock(const std::string& path, int number = -1);
// The same of the first `size` bytes of the file open at `fd`, read in place (pread): a regular file,
// or a copy of one that came down a pipe.
LogBlockRead ReadLogBlockAt(int fd, std::uint64_t size, int number = -1);

// The port line split as the writer joins it: the caption, the gap, then the settings.
void SplitPortLine(std::string_view portLine, std::string& portName, std::string& settings);

// True when `head` (the first bytes of a file) begins as a receive log does.
bool LooksLikeReceiveLog(std::string_view head);

}  // namespace quelt
