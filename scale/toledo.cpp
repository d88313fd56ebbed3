#include "scale/toledo.h"

#include <utility>

namespace quelt::scale {

namespace {

constexpr int kBit5 = 0x20;

// Six digits of a magnitude, without sign or decimal point; a value beyond six digits shows 999999,
// as a display that cannot show more.
std::string SixDigits(std::int64_t counts) {
    std::int64_t magnitude = counts < 0 ? -counts : counts;
    if (magnitude > 999999) {
        magnitude = 999999;
    }
    return ZeroPaddedCounts(magnitude, 0, 6);
}

}  // namespace

char ToledoStatusA(const Reading& reading) {
    // Codes 0 and 1 are dummy zeros, which this indicator never shows; 2 is no decimal point, 3 one
    // decimal place, and so on up to 7.
    const int decimalCode = 2 + reading.decimals;
    const int incrementCode = reading.increment == 1 ? 1 : reading.increment == 2 ? 2 : 3;
    return static_cast<char>(decimalCode | incrementCode << 3 | kBit5);
}

char ToledoStatusB(const Reading& reading) {
    int b = kBit5;
    if (reading.netMode) {
        b |= 0x01;
    }
    if (reading.displayed() < 0) {
        b |= 0x02;
    }
    if (reading.overCapacity || reading.underZero) {
        b |= 0x04;
    }
    if (reading.motion) {
        b |= 0x08;
    }
    if (reading.unit == Unit::kKg) {
        b |= 0x10;
    }
    if (!reading.zeroedSincePowerUp) {
        b |= 0x40;
    }
    return static_cast<char>(b);
}

char ToledoStatusC(const Reading& reading, bool print) {
    int c = kBit5;
    if (reading.unit == Unit::kG) {
        c |= 0x01;
    }
    if (print) {
        c |= 0x08;
    }
    return static_cast<char>(c);
}

char ToledoChecksum(std::string_view bytes) {
    unsigned sum = 0;
    for (char byte : bytes) {
        sum += static_cast<unsigned char>(byte) & 0x7Fu;
    }
    return static_cast<char>((0u - sum) & 0x7Fu);
}

std::string ToledoFrame(const Reading& reading, bool print, bool checksum) {
    std::string frame;
    frame.reserve(18);
    frame.push_back('\x02');
    frame.push_back(ToledoStatusA(reading));
    frame.push_back(ToledoStatusB(reading));
    frame.push_back(ToledoStatusC(reading, print));
    frame += SixDigits(reading.displayed());
    frame += SixDigits(reading.tare);
    frame.push_back('\r');
    if (checksum) {
        frame.push_back(ToledoChecksum(frame));
    }
    return frame;
}

std::string ToledoCorrupt(std::string frame, const ProtocolOptions& options) {
    if (!options.toledoChecksum) {
        return CorruptLastDigit(std::move(frame));
    }
    frame.back() = static_cast<char>((frame.back() ^ 0x01) & 0x7F);
    return frame;
}

Response ToledoCommand(std::string_view command, Indicator& indicator, Millis now, bool continuous,
                       const ProtocolOptions& options) {
    Response response;
    if (command == "P") {
        if (continuous) {
            response.printNext = true;
        } else {
            response.reply = ToledoFrame(indicator.Read(now), false, options.toledoChecksum);
        }
    } else if (command == "T") {
        response.refused = indicator.Tare(now) != Refusal::kNone;
    } else if (command == "Z") {
        response.refused = indicator.Zero(now) != Refusal::kNone;
    } else if (command == "C") {
        indicator.ClearTare();
    } else {
        response.refused = true;
    }
    // The output has no error reply: a refused or unknown command is simply not carried out.
    return response;
}

}  // namespace quelt::scale
