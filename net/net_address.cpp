#include "net/net_address.h"

#include <arpa/inet.h>

#include <array>

#include "encoding/number_text.h"

namespace quelt {

namespace {

using Prefix = NetTransport;

const Prefix* PrefixOf(std::string_view text) {
    for (const Prefix& prefix : kNetTransports)
        if (text.starts_with(prefix.prefix))
            return &prefix;
    return nullptr;
}

const Prefix& PrefixOf(NetAddress::Scheme scheme) {
    for (const Prefix& prefix : kNetTransports)
        if (prefix.scheme == scheme)
            return prefix;
    return kNetTransports[0];
}

// "tcp:HOST:PORT, socket://HOST:PORT, rfc2217://HOST:PORT or listen:[ADDR:]PORT"
std::string EveryShape() {
    std::string text;
    for (std::size_t i = 0; i < kNetTransports.size(); ++i) {
        if (i > 0)
            text += i + 1 == kNetTransports.size() ? " or " : ", ";
        text += kNetTransports[i].shape;
    }
    return text;
}

// An IPv6 address may name its interface after "%" (fe80::1%eth0).
bool IsAddress(int family, const std::string& text) {
    const std::size_t zone = family == AF_INET6 ? text.find('%') : std::string::npos;
    if (zone != std::string::npos && zone + 1 == text.size())
        return false;
    unsigned char buffer[16];
    return ::inet_pton(family, text.substr(0, zone).c_str(), buffer) == 1;
}

bool IsIpv6(std::string_view host) {
    return host.find(':') != std::string_view::npos;
}

// Characters no host name has and no resolver should be handed; the rest is left to the resolver.
bool IsHostText(std::string_view host) {
    for (const char c : host) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']' ||
            c == '\\')
            return false;
    }
    return true;
}

NetAddressParse Error(std::string message) {
    return {std::nullopt, std::move(message)};
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// `rest` is what follows the prefix: HOST:PORT, or for a server [ADDR:]PORT.
NetAddressParse ParseRest(const Prefix& prefix, std::string_view whole, std::string_view rest, bool rfc2217) {
    const bool server = prefix.scheme == NetAddress::Scheme::Listen;
    NetAddress address;
    address.scheme = prefix.scheme;
    address.rfc2217 = prefix.scheme == NetAddress::Scheme::Rfc2217 || (server && rfc2217);

    std::string_view host;
    std::string_view port;
    bool bracketed = false;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return Error(Quoted(whole) + " opens \"[\" without closing it");
        host = rest.substr(1, close - 1);
        bracketed = true;
        const std::string_view after = rest.substr(close + 1);
        if (!after.starts_with(':'))
            return Error(Quoted(whole) + " has no port: write " + std::string(prefix.shape));
        port = after.substr(1);
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            if (!server)
                return Error(Quoted(whole) + " has no port: write " + std::string(prefix.shape));
            host = "127.0.0.1";
            port = rest;
        } else {
            host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
        }
    }

    const auto number = WholeNumberFromText(port, server ? 0 : 1, 65535);
    if (!number)
        return Error(Quoted(port) + " is not a port number (" + (server ? "0" : "1") + " to 65535)");
    address.port = static_cast<std::uint16_t>(*number);

    if (host.empty())
        return Error(Quoted(whole) + " has no host: write " + std::string(prefix.shape));
    if (!bracketed && IsIpv6(host))
        return Error(Quoted(whole) + " has an IPv6 address without brackets: write [ADDRESS]:PORT");
    address.host = std::string(host);
    if (bracketed && !IsAddress(AF_INET6, address.host))
        return Error(Quoted("[" + address.host + "]") + " is not an IPv6 address");
    if (!IsHostText(host))
        return Error(Quoted(host) + " is not a host name or address");
    if (server) {
        if (address.host == "localhost")
            address.host = "127.0.0.1";
        if (!bracketed && !IsAddress(AF_INET, address.host))
            return Error(Quoted(host) +
                         " is not an address of this machine in numbers (127.0.0.1, 0.0.0.0, [::1] or [::])");
    }
    return {std::move(address), {}};
}

}  // namespace

NetForm NetFormOf(std::string_view deviceText) {
    const Prefix* prefix = PrefixOf(deviceText);
    return prefix ? prefix->form : NetForm::None;
}

std::string NetAddress::hostPort() const {
    const std::string shown = IsIpv6(host) ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

std::string NetAddress::text() const {
    return std::string(PrefixOf(scheme).prefix) + hostPort();
}

NetAddressParse ParseNetDevice(std::string_view text) {
    const Prefix* prefix = PrefixOf(text);
    if (!prefix)
        return Error(Quoted(text) + " is not " + EveryShape());
    return ParseRest(*prefix, text, text.substr(prefix->prefix.size()), false);
}

NetAddressParse ParseListenAddress(std::string_view text, bool rfc2217) {
    return ParseRest(PrefixOf(NetAddress::Scheme::Listen), text, text, rfc2217);
}

}  // namespace quelt
