#pragma once
// The line settings a far end gives over RFC 2217 (a client sets them, a server says what it set),
// as far as it has told them, and the words that say when they differ from this port's own, as the
// virtual port says it of its far end: "far end set 9600,N,8,1; this port runs 1200,N,8,1".
// RFC 2217 carries more than a pseudo-terminal shows: 5 and 6 data bits, mark and space parity,
// 1.5 stop bits.

#include <cstdint>
#include <optional>
#include <string>

#include "serial/line_settings.h"

namespace quelt {

enum class StopBits : std::uint8_t { One, Two, OneAndHalf };

struct LineView {
    std::optional<std::uint32_t> baud;
    std::optional<char> parity;   // 'N', 'O', 'E', 'M' (mark) or 'S' (space)
    std::optional<int> dataBits;  // 5 to 8
    std::optional<StopBits> stopBits;
    bool operator==(const LineView&) const = default;
};

// The text above when a field the far end gave differs from `ours`; fields it did not give are
// written as ours. Empty when nothing it gave differs.
std::optional<std::string> LineMismatch(const LineView& far, const LineSettings& ours);

}  // namespace quelt
