#pragma once
// The Toledo continuous output: STX, status words A B C, six weight digits, six tare digits, CR and
// an optional checksum; one-letter host commands P, T, Z, C.

#include <cstdint>
#include <string>
#include <string_view>

#include "scale/indicator.h"
#include "scale/protocol.h"

namespace quelt::scale {

// Status word A: decimal position (bits 0-2), increment (bits 3-4), bit 5 set.
char ToledoStatusA(const Reading& reading);
// Status word B: net, negative, out of range, motion, kg, bit 5 set, not zeroed since power-up.
char ToledoStatusB(const Reading& reading);
// Status word C: grams, print request, bit 5 set.
char ToledoStatusC(const Reading& reading, bool print);

// The 7-bit two's complement of the sum of the 7-bit values of `bytes`.
char ToledoChecksum(std::string_view bytes);

std::string ToledoFrame(const Reading& reading, bool print, bool checksum);

// The frame with its checksum byte changed, or with no checksum a weight digit.
std::string ToledoCorrupt(std::string frame, const ProtocolOptions& options);

Response ToledoCommand(std::string_view command, Indicator& indicator, Millis now, bool continuous,
                       const ProtocolOptions& options);

}  // namespace quelt::scale
