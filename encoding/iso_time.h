#pragma once
// Instants written as ISO 8601 local time with the offset from UTC: "2024-03-07T09:05:03.123+01:00".
// Pure: the caller reads the clock and the offset (see log/wall_clock.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelt {

struct WallTime {
    std::int64_t utcMicros = 0;      // since 1970-01-01T00:00:00Z
    std::int32_t offsetSeconds = 0;  // local time minus UTC, e.g. 3600 for +01:00
};

// The local date and time of `t` with `fractionDigits` (0 to 6) digits of the second, cut (not
// rounded), and the offset as +hh:mm or -hh:mm ("+00:00" for UTC). Years 0 to 9999.
std::string IsoTime(const WallTime& t, int fractionDigits);

// Reads "yyyy-mm-ddThh:mm:ss", an optional fraction of 1 to 9 digits (past the microsecond cut),
// and "Z" or an offset +hh:mm / -hh:mm. No value for anything else, an impossible date included.
std::optional<WallTime> ParseIsoTime(std::string_view text);

}  // namespace quelt
