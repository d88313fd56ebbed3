#pragma once
// The Adam Equipment balances' serial interface: one-letter commands ended by CR LF (P prints, T
// tares, Z zeroes, G and N send the gross and the net weight) and the one-line printout of the
// display: sign, the weight right-aligned in twelve, the unit in three, CR LF.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The printout of `weight` (counts) as the display shows it: "        1.250kg \r\n"; over capacity
// and under zero the weight field reads -OL- and -UL-.
std::string AdamLine(const Reading& reading, std::int64_t weight);

// The line of the displayed weight, as the continuous output and the print key send it.
std::string AdamFrame(const Reading& reading);

// A stable weight is printed; in motion nothing is, as the print key waits for a stable weight
// (over and under the range, -OL- and -UL- are printed at once).
// Zero, tare (T, or T and a weight for a preset tare) and an unknown command answer nothing.
Response AdamCommand(std::string_view command, Indicator& indicator, Millis now);

// The reader's side: one printed line with its CR LF, and a decoder of what the indicator sends.
std::optional<FrameMeaning> ParseAdamFrame(std::string_view frame);
std::unique_ptr<FrameDecoder> AdamDecoder(ReadTime gap);

}  // namespace quelt::scale
