#pragma once
// The Sartorius-family balance interface (SBI): the host's commands are ESC and a command letter
// (ESC P prints, ESC T tares or zeroes) or ESC, a letter, a digit and "_" (ESC x1_ asks for the
// model), CR LF after them optional. A printout is one line of 16 characters, or 22 with a
// six-character identifier before it: "G     +    1.250 kg \r\n".

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/frame_decoder.h"
#include "scale/framing.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The printout of the displayed weight: the identifier (G gross, N net) when `identifier`, the
// sign, the weight right-aligned in eight characters after a space, a space, the unit in three
// (blank in motion), CR LF; over capacity and under zero the H and L codes in place of the weight.
std::string SbiPrint(const Reading& reading, bool identifier);

Response SbiCommand(std::string_view command, Indicator& indicator, Millis now,
                    const ProtocolOptions& options);

// A command opens with ESC and ends at its command letter (a capital, "?" or "@") or at the "_"
// that closes a letter-and-digit command, or at CR or LF; CR and LF between commands are skipped,
// and text without ESC before a line end is a command too, as some balances take the ESC as
// optional.
class SbiCommands final : public CommandFramer {
public:
    std::vector<std::string> Feed(std::string_view bytes, Millis now) override;
};

// The same in the traffic list: ESC opens a command, as does the first byte after a whole one; the
// CR LF after a command goes with it.
class SbiTraffic final : public TrafficFraming {
public:
    bool StartsCommand(std::string_view soFar, char c, Millis at) override;
};

// The reader's side: one printout line with its CR LF, and a decoder of what the indicator sends.
std::optional<FrameMeaning> ParseSbiFrame(std::string_view frame);
std::unique_ptr<FrameDecoder> SbiDecoder(ReadTime gap);

}  // namespace quelt::scale
