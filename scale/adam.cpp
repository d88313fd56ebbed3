#include "scale/adam.h"

namespace quelt::scale {

namespace {

constexpr std::size_t kWeightWidth = 12;

// One letter has a space either side, two letters follow the digits with a space after them, three
// fill the field.
std::string UnitField(Unit unit) {
    const std::string_view name = UnitName(unit);
    if (name.size() == 1) {
        return " " + std::string(name) + " ";
    }
    return LeftAligned(std::string(name), 3);
}

}  // namespace

std::string AdamLine(const Reading& r, std::int64_t weight) {
    std::string line;
    if (r.overCapacity || r.underZero) {
        line = " " + RightAligned(r.overCapacity ? "-OL-" : "-UL-", kWeightWidth);
    } else {
        line = (weight < 0 ? "-" : " ") +
               RightAligned(FormatCounts(weight < 0 ? -weight : weight, r.decimals), kWeightWidth);
    }
    return line + UnitField(r.unit) + "\r\n";
}

std::string AdamFrame(const Reading& reading) {
    return AdamLine(reading, reading.displayed());
}

Response AdamCommand(std::string_view command, Indicator& indicator, Millis now) {
    Response response;
    if (command == "Z") {
        response.refused = indicator.Zero(now) != Refusal::kNone;
    } else if (command == "T") {
        response.refused = indicator.Tare(now) != Refusal::kNone;
    } else if (command.size() > 1 && command[0] == 'T') {
        // T and a weight in the display's unit: the tare typed in, whatever lies on the platform.
        const auto counts = CountsFromText(command.substr(1), indicator.config().decimals);
        response.refused = !counts || indicator.PresetTare(*counts) != Refusal::kNone;
    } else if (command == "P" || command == "G" || command == "N") {
        const Reading r = indicator.Read(now);
        // Only a weight waits to be stable: over and under the range there is none to wait for.
        if (!r.motion || r.overCapacity || r.underZero) {
            const std::int64_t weight = command == "P" ? r.displayed() : command == "G" ? r.gross : r.net;
            response.reply = AdamLine(r, weight);
        }
    } else {
        response.refused = true;  // the interface has no error reply: nothing happens
    }
    return response;
}

}  // namespace quelt::scale
