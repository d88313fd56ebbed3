// The address texts as a table: every form a user writes, and what each wrong text is told.

#include "net/net_address.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

using Scheme = NetAddress::Scheme;

TEST(NetAddressTest, FormsByTheirPrefix) {
    struct Case {
        const char* text;
        NetForm form;
    };
    const Case cases[] = {
        {"tcp:10.0.0.5:4001", NetForm::Tcp},
        {"socket://10.0.0.5:4001", NetForm::Tcp},
        {"rfc2217://10.0.0.5:4001", NetForm::Rfc2217},
        {"listen:4001", NetForm::Listen},
        {"listen:", NetForm::Listen},  // a network text, if a wrong one: the parser says why
        {"/dev/ttyUSB0", NetForm::None},
        {"virtual:/tmp/scale", NetForm::None},
        {"TCP:10.0.0.5:4001", NetForm::None},
        {"tcp", NetForm::None},
        {"./tcp:1:2", NetForm::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetFormOf(c.text), c.form) << c.text;
}

TEST(NetAddressTest, AcceptedTexts) {
    struct Case {
        const char* text;
        NetAddress address;
        const char* shown;
    };
    const Case cases[] = {
        {"tcp:127.0.0.1:4001", {Scheme::Tcp, false, "127.0.0.1", 4001}, "tcp:127.0.0.1:4001"},
        {"socket://scale-7.plant.example:10001",
         {Scheme::Socket, false, "scale-7.plant.example", 10001},
         "socket://scale-7.plant.example:10001"},
        {"rfc2217://[::1]:2217", {Scheme::Rfc2217, true, "::1", 2217}, "rfc2217://[::1]:2217"},
        {"tcp:[fe80::1%eth0]:1", {Scheme::Tcp, false, "fe80::1%eth0", 1}, "tcp:[fe80::1%eth0]:1"},
        {"tcp:localhost:65535", {Scheme::Tcp, false, "localhost", 65535}, "tcp:localhost:65535"},
        {"listen:4001", {Scheme::Listen, false, "127.0.0.1", 4001}, "listen:127.0.0.1:4001"},
        {"listen:0", {Scheme::Listen, false, "127.0.0.1", 0}, "listen:127.0.0.1:0"},
        {"listen:0.0.0.0:4001", {Scheme::Listen, false, "0.0.0.0", 4001}, "listen:0.0.0.0:4001"},
        {"listen:[::]:4001", {Scheme::Listen, false, "::", 4001}, "listen:[::]:4001"},
        {"listen:[::1]:4001", {Scheme::Listen, false, "::1", 4001}, "listen:[::1]:4001"},
        {"listen:localhost:4001", {Scheme::Listen, false, "127.0.0.1", 4001}, "listen:127.0.0.1:4001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseNetDevice(c.text);
        ASSERT_TRUE(parsed.address) << parsed.error;
        EXPECT_EQ(*parsed.address, c.address);
        EXPECT_EQ(parsed.address->text(), c.shown);
        EXPECT_EQ(parsed.address->isServer(), c.address.scheme == Scheme::Listen);
    }
}

TEST(NetAddressTest, TheListenOptionTakesAddressAndPortOrAPortAlone) {
    const auto plain = ParseListenAddress("4001");
    ASSERT_TRUE(plain.address) << plain.error;
    EXPECT_EQ(*plain.address, (NetAddress{Scheme::Listen, false, "127.0.0.1", 4001}));
    EXPECT_EQ(plain.address->hostPort(), "127.0.0.1:4001");
    const auto telnet = ParseListenAddress("[::]:2217", true);
    ASSERT_TRUE(telnet.address) << telnet.error;
    EXPECT_EQ(*telnet.address, (NetAddress{Scheme::Listen, true, "::", 2217}));
    EXPECT_EQ(telnet.address->hostPort(), "[::]:2217");
    EXPECT_EQ(ParseListenAddress("listen:4001").error,
              "\"listen\" is not an address of this machine in numbers "
              "(127.0.0.1, 0.0.0.0, [::1] or [::])");
}

TEST(NetAddressTest, RefusedTextsSayWhy) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"/dev/ttyS0",
         "\"/dev/ttyS0\" is not tcp:HOST:PORT, socket://HOST:PORT, rfc2217://HOST:PORT or "
         "listen:[ADDR:]PORT"},
        {"tcp:10.0.0.5", "\"tcp:10.0.0.5\" has no port: write tcp:HOST:PORT"},
        {"socket://:4001", "\"socket://:4001\" has no host: write socket://HOST:PORT"},
        {"tcp:10.0.0.5:", "\"\" is not a port number (1 to 65535)"},
        {"tcp:10.0.0.5:0", "\"0\" is not a port number (1 to 65535)"},
        {"tcp:10.0.0.5:65536", "\"65536\" is not a port number (1 to 65535)"},
        {"tcp:10.0.0.5:+80", "\"+80\" is not a port number (1 to 65535)"},
        {"socket://10.0.0.5:4001?logging=debug", "\"4001?logging=debug\" is not a port number (1 to 65535)"},
        {"rfc2217://10.0.0.5:4001/", "\"4001/\" is not a port number (1 to 65535)"},
        {"tcp:::1:4001", "\"tcp:::1:4001\" has an IPv6 address without brackets: write [ADDRESS]:PORT"},
        {"tcp:[fe80::1%]:4001", "\"[fe80::1%]\" is not an IPv6 address"},
        {"tcp:[::1:4001", "\"tcp:[::1:4001\" opens \"[\" without closing it"},
        {"tcp:[::1]4001", "\"tcp:[::1]4001\" has no port: write tcp:HOST:PORT"},
        {"tcp:[scale]:4001", "\"[scale]\" is not an IPv6 address"},
        {"tcp:user@host:4001", "\"user@host\" is not a host name or address"},
        {"tcp:two words:4001", "\"two words\" is not a host name or address"},
        {"socket://host/path:4001", "\"host/path\" is not a host name or address"},
        {"listen:", "\"\" is not a port number (0 to 65535)"},
        {"listen:70000", "\"70000\" is not a port number (0 to 65535)"},
        {"listen:scale.lan:4001",
         "\"scale.lan\" is not an address of this machine in numbers (127.0.0.1, 0.0.0.0, [::1] or [::])"},
        {"listen:[fe80::zz]:4001", "\"[fe80::zz]\" is not an IPv6 address"},
        {"listen:::4001", "\"listen:::4001\" has an IPv6 address without brackets: write [ADDRESS]:PORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ParseNetDevice(c.text);
        EXPECT_FALSE(parsed.address);
        EXPECT_EQ(parsed.error, c.error);
    }
}

}  // namespace
}  // namespace quelt
