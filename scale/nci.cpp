#include "scale/nci.h"

namespace quelt::scale {

namespace {

constexpr int kHighNibble = 0x30;  // bits 4 and 5 are always set
constexpr int kByteFollows = 0x40;

std::string StatusLine(const Reading& r) {
    return "\n" + NciStatus(r) + "\r\x03";
}

}  // namespace

std::string NciStatus(const Reading& r) {
    int first = kHighNibble;
    if (r.motion) {
        first |= 0x01;
    }
    if (r.centreOfZero) {
        first |= 0x02;
    }
    int second = kHighNibble | kByteFollows;
    if (r.underZero || r.displayed() < 0) {
        second |= 0x01;
    }
    if (r.overCapacity) {
        second |= 0x02;
    }
    int third = kHighNibble;
    if (r.netMode) {
        third |= 0x04;
    }
    if (!r.zeroedSincePowerUp) {
        third |= 0x08;
    }
    return {static_cast<char>(first), static_cast<char>(second), static_cast<char>(third)};
}

std::string NciWeightReply(const Reading& r) {
    if (r.motion || r.displayed() < 0 || r.overCapacity || r.underZero) {
        return StatusLine(r);
    }
    return "\n" + ZeroPaddedCounts(r.displayed(), r.decimals, 5) + std::string(UnitName(r.unit)) + "\r" +
           StatusLine(r);
}

Response NciCommand(std::string_view command, Indicator& indicator, Millis now) {
    Response response;
    if (command == "W") {
        response.reply = NciWeightReply(indicator.Read(now));
    } else if (command == "S") {
        response.reply = StatusLine(indicator.Read(now));
    } else if (command == "Z") {
        // Refused in motion or out of the zero range: the status that follows shows it.
        indicator.Zero(now);
        response.reply = StatusLine(indicator.Read(now));
    } else if (command == "T") {
        indicator.Tare(now);
        response.reply = StatusLine(indicator.Read(now));
    } else {
        response.reply = "\n?\r\x03";
    }
    return response;
}

}  // namespace quelt::scale
