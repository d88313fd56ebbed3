#pragma once
// The Toledo Prix point-of-sale exchange: the checkout sends ENQ, the scale answers STX, five
// digits of the weight without its decimal point, ETX; or five letters in place of the digits
// when the weight may not be sold.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The answer to ENQ: <STX>01250<ETX> for 1.250 kg; <STX>SSSSS<ETX> over capacity (or beyond five
// digits), <STX>NNNNN<ETX> under zero or negative, <STX>IIIII<ETX> in motion.
std::string PrixWeightReply(const Reading& reading);

// ENQ is the one command; every other byte is ignored, as the scale's checkout port ignores it.
Response PrixCommand(std::string_view command, Indicator& indicator, Millis now);

// The reader's side: one reply from STX to ETX, and a decoder of what the indicator sends.
std::optional<FrameMeaning> ParsePrixFrame(std::string_view frame);
std::unique_ptr<FrameDecoder> PrixDecoder(ReadTime gap);

}  // namespace quelt::scale
