#pragma once
// The NCI point-of-sale scale protocol: one-letter commands W, S, Z, T, H, U, M; replies of weight
// and unit, then the status bytes, closed by ETX.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The three status bytes: motion / at zero; under / over capacity; net.
std::string NciStatus(const Reading& reading);

// The answer to W: weight and unit, then the status; the status alone while the weight cannot be
// sold (in motion, negative, over or under capacity). The unit in capitals when `upperCaseUnits`.
std::string NciWeightReply(const Reading& reading, bool upperCaseUnits = false);

Response NciCommand(std::string_view command, Indicator& indicator, Millis now,
                    const ProtocolOptions& options = ProtocolOptions{});

// The reader's side: one reply from LF to ETX, and a decoder of the replies.
std::optional<FrameMeaning> ParseNciFrame(std::string_view frame);
std::unique_ptr<FrameDecoder> NciDecoder(ReadTime gap);

}  // namespace quelt::scale
