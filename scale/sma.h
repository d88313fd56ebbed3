#pragma once
// The SMA scale protocol (SCP-01): host requests LF <command> CR, replies
// LF s r n m f <10-character weight> <3-character unit> CR.

#include <string>
#include <string_view>
#include <vector>

#include "scale/framing.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The standard reply of W, R, C and of a granted Z or T. `error` replaces the scale status by 'E'
// (zero refused) or 'T' (tare refused) and the weight by dashes; `tareWeight` answers M.
std::string SmaReply(const Reading& reading, char error = 0, bool tareWeight = false);

// The reply when P waits in vain for stability.
std::string SmaTimeoutReply(const Reading& reading);

Response SmaCommand(std::string_view command, Indicator& indicator, Session& session, Millis now);

// Requests stand between LF and CR (a new LF starts a new request); a lone ESC is one of its own.
class SmaRequests final : public CommandFramer {
public:
    std::vector<std::string> Feed(std::string_view bytes, Millis now) override;
};

// The same framing in the traffic list: a request opens with LF, so an LF never trails the last.
class SmaTraffic final : public TrafficFraming {
public:
    bool StartsCommand(std::string_view soFar, char c, Millis at) override;
    bool TrailsCommand(char c) const override { return c == '\r'; }
};

}  // namespace quelt::scale
