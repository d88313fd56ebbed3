#include "scale/sbi.h"

namespace quelt::scale {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kWeightWidth = 8;
constexpr std::size_t kIdentifierWidth = 6;

// What the balance says of itself (ESC x1_, x2_, x3_).
constexpr std::string_view kModel = "QUELT SBI";
constexpr std::string_view kSerial = "0123456789";
constexpr std::string_view kVersion = "01-01-01";

// A line of text as the balance prints it: the printout's width, CR LF.
std::string TextLine(std::string_view text, bool identifier) {
    return LeftAligned(std::string(text), identifier ? 20 : 14) + "\r\n";
}

bool EndsEscCommand(char c) {
    return (c >= 'A' && c <= 'Z') || c == '?' || c == '@' || c == '_';
}

}  // namespace

std::string SbiPrint(const Reading& r, bool identifier) {
    std::string line;
    if (identifier) {
        line = LeftAligned(r.overCapacity || r.underZero ? "Stat" : r.netMode ? "N" : "G", kIdentifierWidth);
    }
    if (r.overCapacity || r.underZero) {
        return line + "      " + (r.overCapacity ? 'H' : 'L') + "       \r\n";
    }
    const std::int64_t weight = r.displayed();
    line.push_back(weight < 0 ? '-' : '+');
    line.push_back(' ');
    line += RightAligned(FormatCounts(weight < 0 ? -weight : weight, r.decimals), kWeightWidth);
    line.push_back(' ');
    line += r.motion ? std::string(3, ' ') : LeftAligned(std::string(UnitName(r.unit)), 3);
    return line + "\r\n";
}

Response SbiCommand(std::string_view command, Indicator& indicator, Millis now,
                    const ProtocolOptions& options) {
    Response response;
    if (!command.empty() && command.front() == kEsc) {
        command.remove_prefix(1);
    }
    const bool identifier = options.sbiIdentifier;
    if (command == "P" || command == "kP" || command == "p_") {
        response.reply = SbiPrint(indicator.Read(now), identifier);
    } else if (command == "T") {
        // The one key of the smaller balances: zero near zero, tare above it.
        const Refusal zero = indicator.Zero(now);
        const bool done =
            zero == Refusal::kNone || (zero == Refusal::kAboveRange && indicator.Tare(now) == Refusal::kNone);
        response.refused = !done;
    } else if (command == "U" || command == "f4_") {
        response.refused = indicator.Tare(now) != Refusal::kNone;
    } else if (command == "V" || command == "f3_") {
        response.refused = indicator.Zero(now) != Refusal::kNone;
    } else if (command == "x1_") {
        response.reply = TextLine(kModel, identifier);
    } else if (command == "x2_") {
        response.reply = TextLine(kSerial, identifier);
    } else if (command == "x3_") {
        response.reply = TextLine(kVersion, identifier);
    } else if (command.size() == 1 &&
               std::string_view("KLMNOQR").find(command[0]) != std::string_view::npos) {
        // The ambient filters, the key lock and the beep: taken, nothing to show for them here.
    } else {
        response.refused = true;  // an unknown command is ignored, without an error reply
    }
    return response;
}

std::vector<std::string> SbiCommands::Feed(std::string_view bytes, Millis /*now*/) {
    std::vector<std::string> commands;
    for (char c : bytes) {
        if (c == kEsc) {
            Clear();
            Keep(c);
        } else if (IsLineEnd(c)) {
            TakePending(commands, false);
        } else {
            Keep(c);
            if (!pending_.empty() && pending_.front() == kEsc && pending_.size() > 1 && EndsEscCommand(c)) {
                TakePending(commands, false);
            }
        }
    }
    return commands;
}

bool SbiTraffic::StartsCommand(std::string_view soFar, char c, Millis /*at*/) {
    // As the framer cuts them: a command is whole at its letter or "_", or at a line end.
    const bool whole = IsLineEnd(soFar.back()) ||
                       (soFar.size() > 1 && soFar.front() == kEsc && EndsEscCommand(soFar.back()));
    return c == kEsc || (!IsLineEnd(c) && whole);
}

}  // namespace quelt::scale
