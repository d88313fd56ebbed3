#include "net/line_view.h"

namespace quelt {

namespace {

StopBits StopOf(const LineSettings& line) {
    return line.stopBits == 2 ? StopBits::Two : StopBits::One;
}

std::string StopText(StopBits stop) {
    switch (stop) {
        case StopBits::Two:
            return "2";
        case StopBits::OneAndHalf:
            return "1.5";
        case StopBits::One:
            break;
    }
    return "1";
}

std::string Text(std::uint32_t baud, char parity, int dataBits, StopBits stop) {
    return std::to_string(baud) + ',' + parity + ',' + std::to_string(dataBits) + ',' + StopText(stop);
}

}  // namespace

std::optional<std::string> LineMismatch(const LineView& far, const LineSettings& ours) {
    const auto ourBaud = static_cast<std::uint32_t>(ours.baud);
    const LineView theirs{far.baud.value_or(ourBaud), far.parity.value_or(ours.parity),
                          far.dataBits.value_or(ours.dataBits), far.stopBits.value_or(StopOf(ours))};
    const LineView mine{ourBaud, ours.parity, ours.dataBits, StopOf(ours)};
    if (theirs == mine)
        return std::nullopt;
    return "far end set " + Text(*theirs.baud, *theirs.parity, *theirs.dataBits, *theirs.stopBits) +
           "; this port runs " + Text(ourBaud, ours.parity, ours.dataBits, StopOf(ours));
}

}  // namespace quelt
