#pragma once
// The standard interface command set of laboratory balances: levels 0 and 1 whole, and of the higher
// levels what lab-automation hosts send (I5, M21, SC). Commands end with CR LF, replies such as
// "S S     100.00 g" CR LF; weights go in the unit a host chose with M21, else the display's.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The weight reply of S and SI: "S S" stable, "S D" dynamic, "S +" / "S -" out of range.
std::string SicsWeightReply(const Reading& reading);

Response SicsCommand(std::string_view command, Indicator& indicator, Millis now,
                     const ProtocolOptions& options);

// The reader's side: one reply line with its CR LF, and a decoder of the replies.
std::optional<FrameMeaning> ParseSicsFrame(std::string_view frame);
std::unique_ptr<FrameDecoder> SicsDecoder(ReadTime gap);

}  // namespace quelt::scale
