#include "scale/sma.h"

#include <array>

namespace quelt::scale {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kUnknown = "\n?\r";
constexpr std::size_t kWeightWidth = 10;

std::string UnitField(Unit unit) {
    return LeftAligned(std::string(UnitName(unit)), 3);
}

char ScaleStatus(const Reading& r) {
    if (r.overCapacity) {
        return 'O';
    }
    if (r.underZero) {
        return 'U';
    }
    if (r.centreOfZero) {
        return 'Z';
    }
    return ' ';
}

std::string Information(const Reading& r, int field) {
    switch (field) {
        case 0:
            return "TYP:S";
        case 1:
            return "CAP:" + UnitField(r.unit) + ":" + FormatCounts(r.capacity, r.decimals) + ":" +
                   std::to_string(r.increment) + ":" + std::to_string(r.decimals);
        case 2:
            return "CMD:ZTCMPRIN";
        default:
            return "END:";
    }
}

}  // namespace

std::string SmaReply(const Reading& r, char error, bool tareWeight) {
    std::string reply = "\n";
    reply.push_back(error != 0 ? error : ScaleStatus(r));
    reply.push_back('1');
    reply.push_back(tareWeight ? 'T' : r.netMode ? 'N' : 'G');
    reply.push_back(r.motion ? 'M' : ' ');
    reply.push_back(' ');
    if (error != 0) {
        reply.append(kWeightWidth, '-');
    } else {
        reply += RightAligned(FormatCounts(tareWeight ? r.tare : r.displayed(), r.decimals), kWeightWidth);
    }
    reply += UnitField(r.unit);
    reply.push_back('\r');
    return reply;
}

std::string SmaTimeoutReply(const Reading& r) {
    std::string reply = "\n 1";
    reply.push_back(r.netMode ? 'N' : 'G');
    reply += "  ";
    reply.append(kWeightWidth, '-');
    reply += "   \r";
    return reply;
}

Response SmaCommand(std::string_view command, Indicator& indicator, Session& session, Millis now) {
    Response response;
    // Any command ends a running repeat; R starts it again below.
    response.repeat = Repeat::kStop;
    if (command == "\x1b") {
        response.cancelWait = true;
        return response;
    }
    if (command.size() != 1) {
        response.reply = kUnknown;
        response.refused = true;
        return response;
    }
    switch (command[0]) {
        case 'W':
            response.reply = SmaReply(indicator.Read(now));
            break;
        case 'Z': {
            const bool done = indicator.Zero(now) == Refusal::kNone;
            response.refused = !done;
            response.reply = SmaReply(indicator.Read(now), done ? 0 : 'E');
            break;
        }
        case 'T': {
            const bool done = indicator.Tare(now) == Refusal::kNone;
            response.refused = !done;
            response.reply = SmaReply(indicator.Read(now), done ? 0 : 'T');
            break;
        }
        case 'C':
            indicator.ClearTare();
            response.reply = SmaReply(indicator.Read(now));
            break;
        case 'M':
            response.reply = SmaReply(indicator.Read(now), 0, true);
            break;
        case 'P': {
            const Reading r = indicator.Read(now);
            if (r.motion) {
                response.waitStable = true;
            } else {
                response.reply = SmaReply(r);
            }
            break;
        }
        case 'R':
            response.repeat = Repeat::kStart;
            break;
        case 'S':
            break;  // stops the repeat, nothing more
        case 'I':
            session.smaInformation = 0;
            response.reply = "\nSMA:1/1.0\r";
            break;
        case 'N': {
            const int field = session.smaInformation;
            response.reply = "\n" + Information(indicator.Read(now), field) + "\r";
            session.smaInformation = field >= 3 ? 0 : field + 1;
            break;
        }
        default:
            response.reply = kUnknown;
            response.refused = true;
            break;
    }
    return response;
}

std::vector<std::string> SmaRequests::Feed(std::string_view bytes, Millis /*now*/) {
    std::vector<std::string> commands;
    for (char c : bytes) {
        if (c == kEsc) {
            Clear();
            commands.emplace_back(1, c);
        } else if (c == '\n') {
            Clear();  // LF opens a request
        } else if (c == '\r') {
            TakePending(commands, true);
        } else {
            Keep(c);
        }
    }
    return commands;
}

bool SmaTraffic::StartsCommand(std::string_view soFar, char c, Millis /*at*/) {
    return c == '\n' || c == kEsc || soFar.back() == '\r' || soFar.back() == kEsc;
}

}  // namespace quelt::scale
