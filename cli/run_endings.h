#pragma once
// The values of the options that end a run with no window, read alike by every run that takes them:
// seconds (--duration, --idle) and counts (--count).

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelt {

// Seconds from 0.001 to about 24.8 days (what the event loop's timer holds in one piece), rounded
// to whole milliseconds; no value for anything else.
std::optional<std::int64_t> RunMsFromText(std::string_view text);
inline constexpr std::string_view kRunSecondsAccepted = "seconds from 0.001 to 2147483.647";

// A whole number from 1.
std::optional<std::int64_t> RunCountFromText(std::string_view text);

}  // namespace quelt
