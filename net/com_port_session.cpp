#include "net/com_port_session.h"

#include <array>

namespace quelt {

namespace {

using namespace telnet;

// COM-PORT-OPTION commands as a client sends them; a server answers with the code plus 100.
constexpr std::uint8_t kSignatureCode = 0;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kFlowSuspend = 8;
constexpr std::uint8_t kFlowResume = 9;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;

// What the server's modem and line look like: a device that is there and ready (carrier detect,
// DSR and CTS on), its transmitter empty.
constexpr std::uint8_t kModemState = 128 | 32 | 16;
constexpr std::uint8_t kLineState = 64 | 32;

// Parity codes, index = code: 1 none, 2 odd, 3 even, 4 mark, 5 space.
constexpr std::array<char, 6> kParityOfCode{'\0', 'N', 'O', 'E', 'M', 'S'};

std::uint8_t CodeOfParity(char parity) {
    for (std::uint8_t code = 1; code < kParityOfCode.size(); ++code)
        if (kParityOfCode[code] == parity)
            return code;
    return 1;
}

std::optional<StopBits> StopOfCode(std::uint8_t code) {
    switch (code) {
        case 1:
            return StopBits::One;
        case 2:
            return StopBits::Two;
        case 3:
            return StopBits::OneAndHalf;
        default:
            return std::nullopt;
    }
}

std::uint8_t CodeOfStop(StopBits stop) {
    switch (stop) {
        case StopBits::Two:
            return 2;
        case StopBits::OneAndHalf:
            return 3;
        case StopBits::One:
            break;
    }
    return 1;
}

std::string Value(std::uint8_t code, std::string_view rest) {
    std::string value(1, static_cast<char>(code));
    value.append(rest);
    return value;
}

std::string Byte(std::uint8_t b) {
    return std::string(1, static_cast<char>(b));
}

std::string BaudBytes(std::uint32_t baud) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((baud >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t BaudOf(std::string_view bytes) {
    std::uint32_t baud = 0;
    for (int i = 0; i < 4; ++i)
        baud = (baud << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
    return baud;
}

// The answer to SET-CONTROL: the flow control in use is none (a XON/XOFF request is answered so,
// as nothing here reads XON or XOFF); the hardware kinds are answered as set, since this end's lines
// are always on and never hold the data; DTR, RTS and BREAK as last set.
std::uint8_t ControlAnswer(std::uint8_t value, std::uint8_t& dtr, std::uint8_t& rts, std::uint8_t& brk) {
    switch (value) {
        case 0:
        case 2:
            return 1;
        case 4:
            return brk;
        case 5:
        case 6:
            return brk = value;
        case 7:
            return dtr;
        case 8:
        case 9:
            return dtr = value;
        case 10:
            return rts;
        case 11:
        case 12:
            return rts = value;
        case 13:
        case 15:
            return 14;
        default:
            return value;
    }
}

}  // namespace

ComPortSession::ComPortSession(Role role, const LineSettings& ours)
    : role_(role),
      ours_(ours),
      options_({kBinary, kSuppressGoAhead, kComPortOption}, {kBinary, kSuppressGoAhead, kComPortOption}) {}

std::string ComPortSession::greeting() {
    std::string out;
    if (role_ == Role::Client)
        options_.askLocal(kComPortOption, out);
    else
        options_.askRemote(kComPortOption, out);
    for (const std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        options_.askLocal(option, out);
        options_.askRemote(option, out);
    }
    return out;
}

bool ComPortSession::comPortOn() const {
    return role_ == Role::Client ? options_.local(kComPortOption) : options_.remote(kComPortOption);
}

void ComPortSession::receive(std::string_view bytes, Result& out) {
    std::vector<Command> commands;
    reader_.feed(bytes, out.data, commands);
    for (const Command& command : commands) {
        if (command.verb == kSb)
            subnegotiation(command, out);
        else
            negotiation(command, out);
    }
}

void ComPortSession::setLine(const LineSettings& ours, std::string& out) {
    ours_ = ours;
    if (role_ == Role::Client && comPortOn()) {
        // What the server set before answered the settings of before.
        farEnd_ = {};
        sendSettings(out);
    }
}

StopBits ComPortSession::ourStop() const {
    return ours_.stopBits == 2 ? StopBits::Two : StopBits::One;
}

void ComPortSession::sendSettings(std::string& out) const {
    AppendSubnegotiation(out, kComPortOption,
                         Value(kSetBaudRate, BaudBytes(static_cast<std::uint32_t>(ours_.baud))));
    AppendSubnegotiation(out, kComPortOption,
                         Value(kSetDataSize, Byte(static_cast<std::uint8_t>(ours_.dataBits))));
    AppendSubnegotiation(out, kComPortOption, Value(kSetParity, Byte(CodeOfParity(ours_.parity))));
    AppendSubnegotiation(out, kComPortOption, Value(kSetStopSize, Byte(CodeOfStop(ourStop()))));
}

void ComPortSession::negotiation(const Command& command, Result& out) {
    const auto change = options_.received(command.verb, command.option, out.reply);
    if (!change)
        return;
    if (command.option == kBinary && !change->enabled)
        out.events.push_back(Event::BinaryRefused);
    if (command.option == kComPortOption && role_ == Role::Client && change->local) {
        if (change->enabled) {
            out.events.push_back(Event::ComPortOn);
            sendSettings(out.reply);
        } else {
            out.events.push_back(Event::ComPortRefused);
        }
    }
}

void ComPortSession::subnegotiation(const Command& command, Result& out) {
    if (command.option != kComPortOption || command.payload.empty() || command.truncated)
        return;
    const auto code = static_cast<std::uint8_t>(command.payload[0]);
    const std::string_view value = std::string_view(command.payload).substr(1);
    if (role_ == Role::Server)
        serverCommand(code, value, out);
    else
        clientCommand(code, value, out);
}

// A client's command, answered with what is in use afterwards.
void ComPortSession::serverCommand(std::uint8_t code, std::string_view value, Result& out) {
    const LineView before = farEnd_;
    const auto answer = [&](std::string_view bytes) {
        AppendSubnegotiation(out.reply, kComPortOption, Value(code + kServerOffset, bytes));
    };
    if (code == kSignatureCode) {
        if (value.empty())
            answer(kSignatureText);
        return;
    }
    if (code == kFlowSuspend || code == kFlowResume) {
        suspended_ = code == kFlowSuspend;
        out.events.push_back(suspended_ ? Event::Suspend : Event::Resume);
        return;
    }
    // A client polls the state with the command alone.
    if (code == kNotifyLineState || code == kNotifyModemState) {
        answer(Byte(code == kNotifyLineState ? kLineState & lineMask_ : kModemState & modemMask_));
        return;
    }
    if (code == kSetBaudRate) {
        if (value.size() < 4)
            return;
        if (const std::uint32_t baud = BaudOf(value); baud != 0)
            farEnd_.baud = baud;
        answer(BaudBytes(farEnd_.baud.value_or(static_cast<std::uint32_t>(ours_.baud))));
    } else if (!value.empty()) {
        const auto v = static_cast<std::uint8_t>(value[0]);
        switch (code) {
            case kSetDataSize:
                if (v >= 5 && v <= 8)
                    farEnd_.dataBits = v;
                answer(Byte(static_cast<std::uint8_t>(farEnd_.dataBits.value_or(ours_.dataBits))));
                break;
            case kSetParity:
                if (v >= 1 && v < kParityOfCode.size())
                    farEnd_.parity = kParityOfCode[v];
                answer(Byte(CodeOfParity(farEnd_.parity.value_or(ours_.parity))));
                break;
            case kSetStopSize:
                if (const auto stop = StopOfCode(v))
                    farEnd_.stopBits = stop;
                answer(Byte(CodeOfStop(farEnd_.stopBits.value_or(ourStop()))));
                break;
            case kSetControl:
                answer(Byte(ControlAnswer(v, dtr_, rts_, brk_)));
                break;
            case kSetLineStateMask:
                answer(Byte(lineMask_ = v));
                break;
            case kSetModemStateMask:
                answer(Byte(modemMask_ = v));
                break;
            case kPurgeData:
                // The data toward a client holds at most a second of line time and is not cut
                // short, so that a stream is never half sent; the purge is acknowledged.
                if (v >= 1 && v <= 3)
                    answer(Byte(v));
                break;
            default:
                break;
        }
    }
    if (farEnd_ != before)
        out.events.push_back(Event::FarEndSet);
}

// A server's acknowledgement or notification.
void ComPortSession::clientCommand(std::uint8_t code, std::string_view value, Result& out) {
    const LineView before = farEnd_;
    if (code == kSignatureCode + kServerOffset) {
        if (value.empty())
            AppendSubnegotiation(out.reply, kComPortOption, Value(kSignatureCode, kSignatureText));
        return;
    }
    if (code == kFlowSuspend + kServerOffset || code == kFlowResume + kServerOffset) {
        suspended_ = code == kFlowSuspend + kServerOffset;
        out.events.push_back(suspended_ ? Event::Suspend : Event::Resume);
        return;
    }
    if (code == kSetBaudRate + kServerOffset) {
        if (value.size() >= 4 && BaudOf(value) != 0)
            farEnd_.baud = BaudOf(value);
    } else if (!value.empty()) {
        const auto v = static_cast<std::uint8_t>(value[0]);
        switch (code) {
            case kSetDataSize + kServerOffset:
                if (v >= 5 && v <= 8)
                    farEnd_.dataBits = v;
                break;
            case kSetParity + kServerOffset:
                if (v >= 1 && v < kParityOfCode.size())
                    farEnd_.parity = kParityOfCode[v];
                break;
            case kSetStopSize + kServerOffset:
                if (const auto stop = StopOfCode(v))
                    farEnd_.stopBits = stop;
                break;
            default:
                // Line and modem state notifications and the other acknowledgements change nothing
                // this end keeps.
                break;
        }
    }
    if (farEnd_ != before)
        out.events.push_back(Event::FarEndSet);
}

}  // namespace quelt
