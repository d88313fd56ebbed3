#pragma once
// The SMA scale protocol (SCP-01): host requests LF <command> CR, replies
// LF s r n m f <10-character weight> <3-character unit> CR.

#include <string>
#include <string_view>

#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The standard reply of W, R, C and of a granted Z or T. `error` replaces the scale status by 'E'
// (zero refused) or 'T' (tare refused) and the weight by dashes; `tareWeight` answers M.
std::string SmaReply(const Reading& reading, char error = 0, bool tareWeight = false);

// The reply when P waits in vain for stability.
std::string SmaTimeoutReply(const Reading& reading);

Response SmaCommand(std::string_view command, Indicator& indicator, Session& session, Millis now);

}  // namespace quelt::scale
