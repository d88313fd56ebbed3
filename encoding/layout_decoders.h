#pragma once
// Readers of the seven fixed layouts of `quelt send --format` (encoding/formats.h): each frame is
// the layout's lead, the weight text, the time stamp when one is attached, its suffix and its
// terminator (Toledo's "000000" between the weight and the time stamp). The fixed letters of a
// suffix ("lbGMO") are the same whatever the weight, so they tell no status; where they spell
// "lb" that is the unit. The weight is any text the sender typed: it is reported as sent, and as a
// number where it is one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "encoding/frame_decoder.h"

namespace quelt {

// A decoder of layout `code` (0 to 6; any other code reads Basic).
std::unique_ptr<FrameDecoder> LayoutDecoder(std::int16_t code, ReadTime gap);

// The meaning of one whole frame of layout `code`, or none when it is not one.
std::optional<FrameMeaning> ParseLayoutFrame(std::int16_t code, std::string_view frame);

// Whether `text` is a clock text as the sender attaches it, "09:06:10 AM 03/07/2024".
bool IsClockStamp(std::string_view text);
inline constexpr std::size_t kClockStampSize = 22;

}  // namespace quelt
