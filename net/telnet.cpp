#include "net/telnet.h"

namespace quelt::telnet {

namespace {

char Byte(std::uint8_t b) {
    return static_cast<char>(b);
}

bool IsNegotiation(std::uint8_t verb) {
    return verb == kWill || verb == kWont || verb == kDo || verb == kDont;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view data) {
    std::size_t from = 0;
    for (std::size_t at = data.find(Byte(kIac)); at != std::string_view::npos;
         at = data.find(Byte(kIac), at + 1)) {
        out.append(data, from, at + 1 - from);
        out.push_back(Byte(kIac));
        from = at + 1;
    }
    out.append(data, from);
}

std::string Escaped(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    AppendEscaped(out, data);
    return out;
}

void AppendNegotiation(std::string& out, std::uint8_t verb, std::uint8_t option) {
    out.push_back(Byte(kIac));
    out.push_back(Byte(verb));
    out.push_back(Byte(option));
}

void AppendSubnegotiation(std::string& out, std::uint8_t option, std::string_view payload) {
    out.push_back(Byte(kIac));
    out.push_back(Byte(kSb));
    out.push_back(Byte(option));
    AppendEscaped(out, payload);
    out.push_back(Byte(kIac));
    out.push_back(Byte(kSe));
}

void Reader::command(std::uint8_t verb, std::vector<Command>& commands) {
    Command c;
    c.verb = verb;
    commands.push_back(std::move(c));
}

void Reader::feed(std::string_view bytes, std::string& data, std::vector<Command>& commands) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (state_ == State::Data) {
            // The common case: a run of data up to the next IAC goes in one append.
            const std::size_t iac = bytes.find(Byte(kIac), i);
            const std::size_t end = iac == std::string_view::npos ? bytes.size() : iac;
            data.append(bytes, i, end - i);
            i = end;
            if (iac != std::string_view::npos) {
                state_ = State::Iac;
                ++i;
            }
            continue;
        }
        const auto b = static_cast<std::uint8_t>(bytes[i++]);
        switch (state_) {
            case State::Data:
                break;
            case State::Iac:
                if (b == kIac) {
                    data.push_back(Byte(kIac));
                    state_ = State::Data;
                } else if (IsNegotiation(b)) {
                    verb_ = b;
                    state_ = State::Option;
                } else if (b == kSb) {
                    state_ = State::SubOption;
                } else {
                    // NOP, BRK, GA, a stray SE and the rest carry nothing a serial line needs.
                    command(b, commands);
                    state_ = State::Data;
                }
                break;
            case State::Option: {
                Command c;
                c.verb = verb_;
                c.option = b;
                commands.push_back(std::move(c));
                state_ = State::Data;
                break;
            }
            case State::SubOption:
                sub_ = Command{};
                sub_.verb = kSb;
                sub_.option = b;
                state_ = State::Sub;
                break;
            case State::Sub:
                if (b == kIac) {
                    state_ = State::SubIac;
                } else if (sub_.payload.size() < kMaxPayload) {
                    sub_.payload.push_back(Byte(b));
                } else {
                    sub_.truncated = true;
                }
                break;
            case State::SubIac:
                if (b == kIac) {
                    if (sub_.payload.size() < kMaxPayload)
                        sub_.payload.push_back(Byte(kIac));
                    else
                        sub_.truncated = true;
                    state_ = State::Sub;
                } else if (b == kSe) {
                    commands.push_back(std::move(sub_));
                    sub_ = Command{};
                    state_ = State::Data;
                } else {
                    // A subnegotiation that never ends with IAC SE: it is dropped, and the IAC that
                    // cut it short starts the next command.
                    sub_ = Command{};
                    state_ = State::Iac;
                    --i;
                }
                break;
        }
    }
}

}  // namespace quelt::telnet
