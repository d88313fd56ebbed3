#pragma once
// What a replay sends, read and checked whole before anything opens: the chunks of a capture file at
// their times, or the stream of one block of a receive log, which has no timing of its own.

#include <optional>
#include <string>

#include "log/capture_format.h"
#include "log/log_block_reader.h"

namespace quelt {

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

// The file at `path` as its first line shows it: a capture, or a receive log whose block `block` is
// taken (the last when none is given; see ReadLogBlock for the numbers). A block asked of a capture is
// refused.
ReplayLoad LoadReplay(const std::string& path, std::optional<int> block = std::nullopt);

}  // namespace quelt
