#pragma once
// Bytes with the time they arrived or are due, in microseconds from the start of a run: a chunk of a
// capture file, and a piece of a replay.

#include <cstdint>
#include <string>

namespace quelt {

struct TimedChunk {
    std::int64_t micros = 0;
    std::string bytes;

    friend bool operator==(const TimedChunk&, const TimedChunk&) = default;
};

}  // namespace quelt
