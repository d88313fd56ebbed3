#include "scale/protocol.h"

#include <array>

#include "scale/nci.h"
#include "scale/sics.h"
#include "scale/sma.h"
#include "scale/toledo.h"
#include "scale/toledo8217.h"

namespace quelt::scale {

namespace {

constexpr std::array<std::string_view, 5> kNames{"toledo", "sma", "sics", "nci", "toledo8217"};

constexpr char kEsc = '\x1b';

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

std::string_view ProtocolName(Protocol protocol) {
    return kNames[static_cast<std::size_t>(protocol)];
}

std::optional<Protocol> ProtocolFromName(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) {
            return static_cast<Protocol>(i);
        }
    }
    return std::nullopt;
}

LineDefaults DefaultLine(Protocol protocol) {
    switch (protocol) {
        case Protocol::kToledo:
            return {9600, 'E', 7, 1};
        case Protocol::kSma:
            return {9600, 'N', 8, 1};
        case Protocol::kSics:
            return {9600, 'N', 8, 1};
        case Protocol::kNci:
        case Protocol::kToledo8217:
            return {9600, 'E', 7, 1};
    }
    return {9600, 'N', 8, 1};
}

std::string LineText(const LineDefaults& line) {
    return std::to_string(line.baud) + "," + line.parity + "," + std::to_string(line.dataBits) + "," +
           std::to_string(line.stopBits);
}

void CommandSplitter::Keep(char c) {
    if (dropping_) {
        return;
    }
    if (pending_.size() == kMaxCommand) {
        pending_.clear();
        dropping_ = true;
        ++dropped_;
        return;
    }
    pending_.push_back(c);
}

std::vector<std::string> CommandSplitter::Feed(std::string_view bytes) {
    std::vector<std::string> commands;
    for (char c : bytes) {
        switch (protocol_) {
            case Protocol::kToledo:
            case Protocol::kNci:
                if (!IsLineEnd(c)) {
                    commands.emplace_back(1, c);
                }
                break;
            case Protocol::kToledo8217:
                commands.emplace_back(1, c);
                break;
            case Protocol::kSma:
                if (c == kEsc) {
                    Clear();
                    commands.emplace_back(1, c);
                } else if (c == '\n') {
                    Clear();  // LF opens a request
                } else if (c == '\r') {
                    if (!dropping_) {
                        commands.push_back(std::move(pending_));
                    }
                    Clear();
                } else {
                    Keep(c);
                }
                break;
            case Protocol::kSics:
                if (IsLineEnd(c)) {
                    if (!pending_.empty() && !dropping_) {
                        commands.push_back(std::move(pending_));
                    }
                    Clear();
                } else {
                    Keep(c);
                }
                break;
        }
    }
    return commands;
}

Response HandleCommand(Protocol protocol, std::string_view command, Indicator& indicator, Session& session,
                       Millis now, bool continuous, const ProtocolOptions& options) {
    switch (protocol) {
        case Protocol::kToledo:
            return ToledoCommand(command, indicator, now, continuous, options);
        case Protocol::kSma:
            return SmaCommand(command, indicator, session, now);
        case Protocol::kSics:
            return SicsCommand(command, indicator, now, options);
        case Protocol::kNci:
            return NciCommand(command, indicator, now, options);
        case Protocol::kToledo8217:
            return Toledo8217Command(command, indicator, session, now);
    }
    return {};
}

std::string ContinuousFrame(Protocol protocol, const Reading& reading, bool print,
                            const ProtocolOptions& options) {
    switch (protocol) {
        case Protocol::kToledo:
            return ToledoFrame(reading, print, options.toledoChecksum);
        case Protocol::kSma:
            return SmaReply(reading);
        case Protocol::kSics:
            return SicsWeightReply(reading);
        case Protocol::kNci:
            return NciWeightReply(reading, options.nciUpperCaseUnits);
        case Protocol::kToledo8217:
            return Toledo8217WeightReply(reading);
    }
    return {};
}

std::string StableReply(Protocol protocol, const Reading& reading) {
    return protocol == Protocol::kSics ? SicsWeightReply(reading) : SmaReply(reading);
}

std::string StableTimeoutReply(Protocol protocol, const Reading& reading) {
    return protocol == Protocol::kSics ? std::string("S I\r\n") : SmaTimeoutReply(reading);
}

std::string CorruptFrame(Protocol protocol, std::string frame, const ProtocolOptions& options) {
    if (frame.empty()) {
        return frame;
    }
    if (protocol == Protocol::kToledo && options.toledoChecksum) {
        frame.back() = static_cast<char>((frame.back() ^ 0x01) & 0x7F);
        return frame;
    }
    // No checksum to spoil: change the last digit before the terminator instead, or failing one,
    // the character just before it.
    std::size_t end = frame.size();
    while (end > 0 && (IsLineEnd(frame[end - 1]) || frame[end - 1] == '\x03')) {
        --end;
    }
    for (std::size_t i = end; i > 0; --i) {
        const char c = frame[i - 1];
        if (c >= '0' && c <= '9') {
            frame[i - 1] = c == '9' ? '8' : static_cast<char>(c + 1);
            return frame;
        }
    }
    if (end > 0) {
        frame[end - 1] = static_cast<char>(frame[end - 1] ^ 0x01);
    }
    return frame;
}

}  // namespace quelt::scale
