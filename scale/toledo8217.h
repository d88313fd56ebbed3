#pragma once
// The Toledo 8213 / 8217 point-of-sale demand protocol: single-byte commands with no terminator.
// W answers STX, the displayed weight with its decimal point, CR; or STX ? and one status byte, CR
// while no weight can be sold. E starts an echo test that F ends.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// The status byte: motion, over capacity, under zero, not zeroed since power-up, centre of zero,
// net; bit 6 set; bit 7 left to the line's parity.
char Toledo8217Status(const Reading& reading);

// STX ? status CR.
std::string Toledo8217StatusReply(const Reading& reading);

// The answer to W, or to H (`highResolution`: ten times finer, one more decimal place): the weight,
// or the status reply while the weight is in motion, negative, over capacity or under zero.
std::string Toledo8217WeightReply(const Reading& reading, bool highResolution = false);

Response Toledo8217Command(std::string_view command, Indicator& indicator, Session& session, Millis now);

// The reader's side: one reply from STX to CR, and a decoder of the replies.
std::optional<FrameMeaning> ParseToledo8217Frame(std::string_view frame);
std::unique_ptr<FrameDecoder> Toledo8217Decoder(ReadTime gap);

}  // namespace quelt::scale
