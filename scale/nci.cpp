#include "scale/nci.h"

#include <algorithm>

namespace quelt::scale {

namespace {

constexpr int kHighNibble = 0x30;  // bits 4 and 5 are always set
constexpr int kByteFollows = 0x40;
// The raw count has a fixed width, as the converter's reading a metrology check compares.
constexpr int kRawDigits = 7;

std::string StatusLine(const Reading& r) {
    return "\n" + NciStatus(r) + "\r\x03";
}

std::string UnitText(Unit unit, bool upperCase) {
    std::string text(UnitName(unit));
    if (upperCase) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    }
    return text;
}

// A weight a point-of-sale terminal may take: stable, not negative, within capacity.
bool Sellable(const Reading& r) {
    return !(r.motion || r.displayed() < 0 || r.overCapacity || r.underZero);
}

// Weight and unit on a line of their own, then the status; the status alone when not sellable.
std::string WeightThenStatus(const Reading& r, bool sellable, const std::string& weight, bool upperCase) {
    if (!sellable) {
        return StatusLine(r);
    }
    return "\n" + weight + UnitText(r.unit, upperCase) + "\r" + StatusLine(r);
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

std::string NciWeightReply(const Reading& r, bool upperCaseUnits) {
    return WeightThenStatus(r, Sellable(r), ZeroPaddedCounts(r.displayed(), r.decimals, 5), upperCaseUnits);
}

Response NciCommand(std::string_view command, Indicator& indicator, Millis now,
                    const ProtocolOptions& options) {
    const bool upper = options.nciUpperCaseUnits;
    Response response;
    if (command == "W") {
        response.reply = NciWeightReply(indicator.Read(now), upper);
    } else if (command == "S") {
        response.reply = StatusLine(indicator.Read(now));
    } else if (command == "Z") {
        // Refused in motion or out of the zero range: the status that follows shows it.
        response.refused = indicator.Zero(now) != Refusal::kNone;
        response.reply = StatusLine(indicator.Read(now));
    } else if (command == "T") {
        response.refused = indicator.Tare(now) != Refusal::kNone;
        response.reply = StatusLine(indicator.Read(now));
    } else if (command == "H") {
        // Ten times the display's resolution: one more decimal place, six digits at least.
        Reading r = indicator.Read(now);
        // Below zero at the finer resolution only: the status says below zero all the same.
        r.underZero = r.underZero || r.highResolution < 0;
        response.reply =
            WeightThenStatus(r, Sellable(r), ZeroPaddedCounts(r.highResolution, r.decimals + 1, 6), upper);
    } else if (command == "U") {
        // This indicator shows one unit, as a scale with a single unit enabled: U names it.
        const Reading r = indicator.Read(now);
        response.reply = "\n" + UnitText(r.unit, upper) + "\r" + StatusLine(r);
    } else if (command == "M") {
        // The converter's reading, whatever the state: metrology checks read it in motion too.
        const Reading r = indicator.Read(now);
        response.reply = "\n" + ZeroPaddedCounts(std::max<std::int64_t>(r.rawTenths, 0), 0, kRawDigits) +
                         "\r" + StatusLine(r);
    } else {
        response.reply = "\n?\r\x03";
        response.refused = true;
    }
    return response;
}

}  // namespace quelt::scale
