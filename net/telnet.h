#pragma once
// The Telnet layer a network line speaks when it carries a serial line by RFC 2217: data bytes with
// every IAC (255) doubled, and the commands between them. The reader takes the stream in whatever
// pieces the network delivers; a command cut between two reads is completed by the next one. What a
// peer sends can never make it hold more than one subnegotiation of kMaxPayload bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// Appends `data` with every IAC doubled, so that the far end reads it back as data.
void AppendEscaped(std::string& out, std::string_view data);
std::string Escaped(std::string_view data);

// "IAC verb option", e.g. IAC WILL COM-PORT-OPTION.
void AppendNegotiation(std::string& out, std::uint8_t verb, std::uint8_t option);
// "IAC SB option payload IAC SE", with the IACs of the payload doubled.
void AppendSubnegotiation(std::string& out, std::uint8_t option, std::string_view payload);

struct Command {
    // WILL, WONT, DO, DONT, SB, or any other command byte that followed an IAC (NOP, BRK, GA...).
    std::uint8_t verb = 0;
    std::uint8_t option = 0;  // for WILL, WONT, DO, DONT and SB
    std::string payload;      // for SB: the bytes between the option and IAC SE, IACs undoubled
    bool truncated = false;   // SB longer than kMaxPayload: payload holds its start only
    bool operator==(const Command&) const = default;
};

class Reader {
public:
    static constexpr std::size_t kMaxPayload = 1024;

    // Appends the data bytes of `bytes` to `data` and each command completed in them to `commands`.
    void feed(std::string_view bytes, std::string& data, std::vector<Command>& commands);
    // Bytes held of a command not completed yet: at most kMaxPayload.
    std::size_t held() const { return sub_.payload.size(); }

private:
    enum class State : std::uint8_t { Data, Iac, Option, Sub, SubOption, SubIac };
    void command(std::uint8_t verb, std::vector<Command>& commands);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Command sub_;
};

}  // namespace quelt::telnet
