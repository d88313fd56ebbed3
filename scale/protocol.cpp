#include "scale/protocol.h"

#include "scale/protocol_registry.h"

namespace quelt::scale {

std::string_view ProtocolName(Protocol protocol) {
    return RowOf(protocol).name;
}

std::optional<Protocol> ProtocolFromName(std::string_view name) {
    if (const ProtocolRow* row = FindProtocol(name)) {
        return row->id;
    }
    return std::nullopt;
}

LineDefaults DefaultLine(Protocol protocol) {
    return RowOf(protocol).line;
}

std::string LineText(const LineDefaults& line) {
    return std::to_string(line.baud) + "," + line.parity + "," + std::to_string(line.dataBits) + "," +
           std::to_string(line.stopBits);
}

CommandSplitter::CommandSplitter(Protocol protocol, const LineTiming& line)
    : framer_(RowOf(protocol).commands(line)) {}

Response HandleCommand(Protocol protocol, std::string_view command, Indicator& indicator, Session& session,
                       Millis now, bool continuous, const ProtocolOptions& options) {
    return RowOf(protocol).handle(command, indicator, session, now, continuous, options);
}

std::string ContinuousFrame(Protocol protocol, const Reading& reading, bool print,
                            const ProtocolOptions& options) {
    return RowOf(protocol).frame(reading, print, options);
}

std::string StableReply(Protocol protocol, const Reading& reading) {
    const auto reply = RowOf(protocol).stableReply;
    return reply != nullptr ? reply(reading) : std::string();
}

std::string StableTimeoutReply(Protocol protocol, const Reading& reading) {
    const auto reply = RowOf(protocol).stableTimeoutReply;
    return reply != nullptr ? reply(reading) : std::string();
}

std::string CorruptFrame(Protocol protocol, std::string frame, const ProtocolOptions& options) {
    if (frame.empty()) {
        return frame;
    }
    return RowOf(protocol).corrupt(std::move(frame), options);
}

std::string CorruptLastDigit(std::string frame) {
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
