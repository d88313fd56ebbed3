#pragma once
// The texts that name a network line, for the options and the window's COM numbers:
//
//   tcp:HOST:PORT, socket://HOST:PORT   connect to a device server or an indicator's Ethernet port,
//                                       bytes raw both ways
//   rfc2217://HOST:PORT                 the same, speaking RFC 2217 (Telnet COM-PORT-OPTION)
//   listen:[ADDR:]PORT                  be the device that hosts connect to; ADDR is 127.0.0.1
//                                       unless given (0.0.0.0 or [::] for every address)
//
// HOST is a name, an IPv4 address or an IPv6 address in brackets ([::1]). PORT is 1 to 65535; a
// server may listen on port 0, which takes a free port the system picks. Pure: nothing is looked
// up or opened here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelt {

// Which form a device text is in, by its prefix alone; None for a device path.
enum class NetForm : std::uint8_t { None, Tcp, Rfc2217, Listen };
NetForm NetFormOf(std::string_view deviceText);

struct NetAddress {
    enum class Scheme : std::uint8_t { Tcp, Socket, Rfc2217, Listen };
    Scheme scheme = Scheme::Tcp;
    bool rfc2217 = false;  // a client: rfc2217://; a server: asked for by the caller
    std::string host;      // without brackets; for a server a numeric address of this machine
    std::uint16_t port = 0;

    bool isServer() const { return scheme == Scheme::Listen; }
    // HOST:PORT, an IPv6 address in brackets: "127.0.0.1:4001", "[::1]:4001".
    std::string hostPort() const;
    // The device text in its own form: "tcp:127.0.0.1:4001", "listen:[::]:4001".
    std::string text() const;
    bool operator==(const NetAddress&) const = default;
};

// The network transports, one row each: the prefix of the device text that names it, and what the
// whole text looks like. The parser and its messages, the prefixes the options complete and the
// check of every help text that lists the transports read this table; a new transport is one more
// row here and its control in the line factory (net/line_factory.h).
struct NetTransport {
    std::string_view prefix;
    NetAddress::Scheme scheme;
    NetForm form;
    std::string_view shape;  // for messages and help texts
};
inline constexpr std::array<NetTransport, 4> kNetTransports{{
    {"tcp:", NetAddress::Scheme::Tcp, NetForm::Tcp, "tcp:HOST:PORT"},
    {"socket://", NetAddress::Scheme::Socket, NetForm::Tcp, "socket://HOST:PORT"},
    {"rfc2217://", NetAddress::Scheme::Rfc2217, NetForm::Rfc2217, "rfc2217://HOST:PORT"},
    {"listen:", NetAddress::Scheme::Listen, NetForm::Listen, "listen:[ADDR:]PORT"},
}};

constexpr std::size_t NetClientTransportCount() {
    std::size_t n = 0;
    for (const NetTransport& t : kNetTransports)
        n += t.scheme == NetAddress::Scheme::Listen ? 0 : 1;
    return n;
}

// The prefixes of every transport, as a COM number of the window takes them.
inline constexpr std::array<std::string_view, kNetTransports.size()> kNetPrefixes = [] {
    std::array<std::string_view, kNetTransports.size()> prefixes{};
    for (std::size_t i = 0; i < kNetTransports.size(); ++i)
        prefixes[i] = kNetTransports[i].prefix;
    return prefixes;
}();
// The prefixes of the clients alone, as a --port takes them (a server is --listen).
inline constexpr std::array<std::string_view, NetClientTransportCount()> kNetClientPrefixes = [] {
    std::array<std::string_view, NetClientTransportCount()> prefixes{};
    std::size_t n = 0;
    for (const NetTransport& t : kNetTransports)
        if (t.scheme != NetAddress::Scheme::Listen)
            prefixes[n++] = t.prefix;
    return prefixes;
}();

struct NetAddressParse {
    std::optional<NetAddress> address;
    std::string error;  // why the text is not an address, when it is not
};

// A device text of any of the forms above.
NetAddressParse ParseNetDevice(std::string_view text);
// The value of a listen option, "[ADDR:]PORT", the same as "listen:" followed by it.
NetAddressParse ParseListenAddress(std::string_view text, bool rfc2217 = false);

}  // namespace quelt
