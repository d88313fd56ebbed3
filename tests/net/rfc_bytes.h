#pragma once
// Bytes as RFC 854 and RFC 2217 write them, for the tests' peers: written here from the RFCs and
// not from the program's codec, so that a mistake in one is not repeated in the other.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quelt::test {

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr int BINARY = 0, ECHO = 1, SGA = 3, COM_PORT_OPTION = 44;

inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// Data as it goes on a Telnet connection: each 255 sent twice (RFC 854).
inline std::string Doubled(std::string_view data) {
    std::string wire;
    for (const char c : data) {
        wire.push_back(c);
        if (static_cast<unsigned char>(c) == 255)
            wire.push_back(c);
    }
    return wire;
}

// IAC SB COM-PORT-OPTION <command> <value> IAC SE (RFC 2217), the value's 255s doubled.
inline std::string ComPort(int command, std::string_view value = {}) {
    return Bytes({IAC, SB, COM_PORT_OPTION, command}) + Doubled(value) + Bytes({IAC, SE});
}

// A baud rate as four octets in network byte order.
inline std::string Baud(unsigned long baud) {
    return Bytes({static_cast<int>((baud >> 24) & 255), static_cast<int>((baud >> 16) & 255),
                  static_cast<int>((baud >> 8) & 255), static_cast<int>(baud & 255)});
}

inline std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

}  // namespace quelt::test
