#pragma once
// The NCI point-of-sale scale protocol: one-letter commands W, S, Z, T, H, U, M; replies of weight
// and unit, then the status bytes, closed by ETX.

#include <string>
#include <string_view>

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

}  // namespace quelt::scale
