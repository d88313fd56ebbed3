#pragma once
// A reading as one line of text for a person, of a CSV table or of JSON Lines for a script, and
// the hexadecimal of a frame. The JSON keys: time (ISO 8601), elapsed (seconds), weight (a number,
// null when the frame carries none), text (the weight as sent), unit, net, stable, zero, over, under
// (booleans, null where the frame does not tell), checksum (true, false, or null where the frame has
// none), raw (hex, when asked for).

#include <string>
#include <string_view>

#include "encoding/frame_decoder.h"
#include "encoding/iso_time.h"

namespace quelt {

enum class ReadingFormat { kText, kCsv, kJsonl };

struct ReadingLineOptions {
    ReadingFormat format = ReadingFormat::kText;
    bool raw = false;  // the frame's bytes in hexadecimal too
    WallTime start;    // when the reading started: a reading's time is start + its `at`
};

// The first line of a CSV table (with its LF); empty for the other formats.
std::string ReadingHeader(const ReadingLineOptions& options);
// One reading's line, with its LF.
std::string ReadingLine(const DecodeEvent& reading, const ReadingLineOptions& options);

// "02 31 0D": two upper-case digits a byte, one space between.
std::string HexBytes(std::string_view bytes);
// A weight as a number with the decimals it was sent with: "-1.50".
std::string WeightText(double weight, int decimals);

}  // namespace quelt
