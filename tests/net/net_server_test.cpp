// The network server against real hosts on 127.0.0.1 and ::1: eight hosts and a ninth refused,
// hosts that leave, a host that stops reading, RFC 2217 as a client written from the RFC speaks it,
// where it listens, and why it cannot.

#include "net/net_server.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rfc_bytes.h"
#include "serial/line_pacer.h"
#include "socket_peer.h"
#include "tests/serial/error_of.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using namespace test;

NetAddress Listen(const std::string& text, bool rfc2217 = false) {
    const auto parsed = ParseListenAddress(text, rfc2217);
    EXPECT_TRUE(parsed.address) << parsed.error;
    return *parsed.address;
}

class NetServerTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // A server on a free port of `address`, open at `settings`, telling its notices to `notices`.
    std::unique_ptr<NetServer> Open(const std::string& address, const std::string& settings = "115200,N,8,1",
                                    bool rfc2217 = false) {
        auto server = std::make_unique<NetServer>(Listen(address, rfc2217), clock.function());
        server->onNotice = [this](NetNotice kind, const std::string& text) {
            notices.push_back(text);
            if (kind == NetNotice::Problem)
                problems.push_back(text);
        };
        server->onStatusChanged = [this, s = server.get()] { shown.push_back(s->statusText()); };
        server->setSettings(settings);
        server->setPortOpen(true);
        return server;
    }
    static Loopback At(const NetServer& server, bool v6 = false) { return {v6, server.listeningPort()}; }
    static std::string Peer4(const Peer& peer) { return "127.0.0.1:" + std::to_string(peer.localPort()); }

    FakeLineClock clock;
    std::vector<std::string> notices;
    std::vector<std::string> problems;  // the notices a user is always told
    std::vector<std::string> shown;     // statusText() at each change told
};

TEST_F(NetServerTest, EightHostsGetEveryOutputAndANinthIsRefused) {
    auto server = Open("0");
    EXPECT_EQ(server->statusText(), "listening on " + server->listeningOn() + ", 0 hosts");
    std::vector<std::unique_ptr<Peer>> hosts;
    for (int i = 0; i < 8; ++i) {
        hosts.push_back(Peer::connectTo(At(*server)));
        ASSERT_TRUE(hosts.back());
        // One at a time, so that the ninth is the one that arrives last.
        ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == hosts.size(); }));
    }
    auto ninth = Peer::connectTo(At(*server));
    ASSERT_TRUE(ninth);
    ASSERT_TRUE(PumpUntil([&] { return ninth->ended(); })) << "the ninth host's connection is closed";
    EXPECT_EQ(notices.back(), "host " + Peer4(*ninth) + " refused: 8 hosts are connected already");
    EXPECT_EQ(notices.front(), "host " + Peer4(*hosts[0]) + " connected (1 host)");
    EXPECT_EQ(notices[7], "host " + Peer4(*hosts[7]) + " connected (8 hosts)");
    EXPECT_EQ(problems, std::vector<std::string>{notices.back()}) << "only the refusal is a problem";
    EXPECT_EQ(shown.back(), "listening on " + server->listeningOn() + ", 8 hosts");
    EXPECT_EQ(server->statusText(),
              "listening on 127.0.0.1:" + std::to_string(server->listeningPort()) + ", 8 hosts");

    const std::string bytes = AllBytes() + AllBytes();
    EXPECT_EQ(server->output(bytes), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] {
        for (const auto& host : hosts)
            if (host->received().size() < bytes.size())
                return false;
        return true;
    }));
    PumpFor(30ms);
    for (const auto& host : hosts)
        EXPECT_EQ(host->received(), bytes);
    EXPECT_EQ(ninth->received(), "");
    EXPECT_EQ(server->pendingOutput(), 0);
}

TEST_F(NetServerTest, AHostThatLeavesIsDroppedAndTheRunGoesOn) {
    auto server = Open("127.0.0.1:0");
    auto stays = Peer::connectTo(At(*server));
    auto leaves = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
    const std::string leaverName = Peer4(*leaves);

    ASSERT_EQ(server->output("first\r\n"), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return leaves->received() == "first\r\n"; }));
    leaves->close();
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 1; }));
    EXPECT_EQ(notices.back(), "host " + leaverName + " left (1 host)");
    EXPECT_EQ(shown.back(), "listening on " + server->listeningOn() + ", 1 host");
    EXPECT_TRUE(server->portOpen());

    ASSERT_EQ(server->output("second\r\n"), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return stays->received().size() >= 15; }));
    EXPECT_EQ(stays->received(), "first\r\nsecond\r\n");

    // All gone: output goes nowhere, and a new host is welcome.
    stays->close();
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().empty(); }));
    EXPECT_EQ(server->output("third\r\n"), OutputResult::Written);
    auto next = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 1; }));
    ASSERT_EQ(server->output("fourth\r\n"), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return next->received().size() >= 8; }));
    EXPECT_EQ(next->received(), "fourth\r\n") << "a new host starts with the next text, never half of one";
}

// A paced reply leaves in pieces, each at its deadline: every host's connection hands a piece to the
// network at once, or the pieces after the first would wait for the host's delayed acknowledgement.
TEST_F(NetServerTest, EveryHostsConnectionSendsWithoutWaitingForAcknowledgements) {
    for (const bool v6 : {false, true}) {
        SCOPED_TRACE(v6 ? "::1" : "127.0.0.1");
        auto server = Open(v6 ? "[::1]:0" : "127.0.0.1:0");
        std::vector<std::unique_ptr<Peer>> hosts;
        for (int i = 0; i < 2; ++i) {
            hosts.push_back(Peer::connectTo(At(*server, v6)));
            ASSERT_TRUE(hosts.back());
        }
        ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
        for (const auto& host : hosts) {
            const int accepted = FarEndOf(*host);
            ASSERT_GE(accepted, 0) << "the server's end of the host's connection";
            EXPECT_TRUE(SendsWithoutDelay(accepted));
        }
    }
}

// Paced, a reply's first character goes at once and the rest at the line's pace; unpaced, the whole
// reply goes at once, for a host that is there already and for one that connects later.
TEST_F(NetServerTest, UnpacedOutputLeavesWholeAtOnce) {
    const std::string reply = "S S      12.34 kg\r\n";
    auto server = Open("127.0.0.1:0", "1200,N,8,1");  // 19 characters take 158 ms
    auto early = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 1; }));
    ASSERT_EQ(server->output(reply), OutputResult::Written);
    PumpFor(50ms);
    EXPECT_EQ(early->take(), "S") << "paced: the rest waits for its deadlines";
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return early->received().size() >= reply.size() - 1; }));
    EXPECT_EQ(early->take(), reply.substr(1));

    server->setPace(NetPace::None);
    auto late = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
    ASSERT_EQ(server->output(reply), OutputResult::Written);
    ASSERT_EQ(server->outputTo(server->hosts()[1].id, reply), OutputResult::Written);
    ASSERT_TRUE(PumpUntil([&] {
        return early->received().size() >= reply.size() && late->received().size() >= 2 * reply.size();
    }));
    PumpFor(30ms);
    EXPECT_EQ(early->received(), reply) << "the clock never moved";
    EXPECT_EQ(late->received(), reply + reply);
    EXPECT_EQ(server->pendingOutput(), 0);
}

// A stop: for each host the text on its way goes out whole and the texts not begun are dropped;
// the most dropped for one host is told, so the streams counted are those every host got. What
// waits for each host is told with it.
TEST_F(NetServerTest, AStopKeepsEachHostsTextOnItsWayAndDropsTheRest) {
    auto server = Open("127.0.0.1:0", "1200,N,8,1");  // 9 characters take 75 ms
    auto early = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 1; }));
    ASSERT_EQ(server->output("AAAAAAAAA"), OutputResult::Written);
    auto late = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
    ASSERT_EQ(server->output("BBBBBBBBB"), OutputResult::Written);
    ASSERT_EQ(server->output("CCCCCCCCC"), OutputResult::Written);
    PumpFor(20ms);  // the sockets hand what they hold to the kernel
    const auto hosts = server->hosts();
    EXPECT_EQ(hosts[0].waiting, 26);
    EXPECT_EQ(hosts[1].waiting, 17) << "the late host's first text started at once";

    EXPECT_EQ(server->discardUnsent(), 18) << "two texts not begun for the early host, one for the late";
    EXPECT_EQ(server->discardUnsent(), 0);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return server->pendingOutput() == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return early->received().size() >= 9 && late->received().size() >= 9; }));
    PumpFor(30ms);
    EXPECT_EQ(early->received(), "AAAAAAAAA");
    EXPECT_EQ(late->received(), "BBBBBBBBB");
}

TEST_F(NetServerTest, WhatHostsSendIsOneLineWhileOpenAndDiscardedWhileClosed) {
    auto server = Open("127.0.0.1:0");
    int events = 0;
    server->onComm = [&] { ++events; };
    auto a = Peer::connectTo(At(*server));
    auto b = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
    a->send("W\r");
    ASSERT_TRUE(PumpUntil([&] { return events == 2; }));
    b->send(Bytes({0, 255, 13}));
    ASSERT_TRUE(PumpUntil([&] { return events == 5; }));
    EXPECT_EQ(server->input(), "W\r" + Bytes({0, 255, 13}));

    server->setPortOpen(false);
    a->send("while closed");
    PumpFor(50ms);
    EXPECT_EQ(server->inBufferCount(), 0);
    EXPECT_EQ(ErrorOf([&] { server->output("x"); }), server->devicePath() + ": port not open");
    EXPECT_EQ(server->hosts().size(), 2u) << "hosts stay connected from one run to the next";

    server->setPortOpen(true);
    b->send("again");
    ASSERT_TRUE(PumpUntil([&] { return server->inBufferCount() == 5; }));
    EXPECT_EQ(server->input(), "again");
    EXPECT_EQ(events, 10);

    // A reply to one host alone.
    ASSERT_EQ(server->outputTo(server->hosts()[1].id, "S S 1.00 kg\r\n"), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return b->received().size() >= 13; }));
    PumpFor(30ms);
    EXPECT_EQ(a->received(), "");
    EXPECT_EQ(b->received(), "S S 1.00 kg\r\n");
    EXPECT_EQ(server->outputTo(999, "x"), OutputResult::Skipped);
}

// Host B's kernel buffers fill and it reads nothing: texts are skipped for it alone and counted,
// what waits for it stays within a second of line time, and what it did get is whole texts in
// order. Host A gets every text.
TEST_F(NetServerTest, AHostThatStopsReadingIsSkippedAloneAndNothingGrows) {
    auto server = Open("127.0.0.1:0", "115200,N,8,1");
    auto a = Peer::connectTo(At(*server));
    auto b = Peer::connectTo(At(*server), 4096);
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
    b->stopReading();
    const std::int64_t bound = PendingBound(*ParseSettings("115200,N,8,1"));

    std::string sent;
    std::vector<std::string> texts;
    std::int64_t mostWaiting = 0;
    for (int i = 0; i < 2000 && (server->hosts()[1].skipped < 20); ++i) {
        char text[1001];
        std::snprintf(text, sizeof text, "<%06d>", i);
        std::string t(text);
        t.resize(1000, static_cast<char>('a' + i % 26));
        ASSERT_EQ(server->output(t), OutputResult::Written) << "host A takes every text";
        texts.push_back(t);
        sent += t;
        clock.now += 100ms;  // 1152 characters of line time
        ASSERT_TRUE(PumpUntil([&] { return a->received().size() >= sent.size() - 1000; }));
        mostWaiting = std::max(mostWaiting, server->pendingOutput());
    }
    ASSERT_GE(server->hosts()[1].skipped, 20) << "host B never hit the bound";
    EXPECT_EQ(server->hosts()[0].skipped, 0);
    EXPECT_LE(mostWaiting, 2 * (bound + 1000)) << "what waits for both hosts stays within the bound";

    clock.now += 10s;
    ASSERT_TRUE(PumpUntil([&] { return a->received().size() == sent.size(); }));
    EXPECT_TRUE(a->received() == sent);
    b->resumeReading();
    ASSERT_TRUE(PumpUntil([&] { return server->pendingOutput() == 0; }));
    PumpFor(50ms);
    // B's bytes: whole texts, in order, some left out.
    const std::string got = b->take();
    std::size_t at = 0;
    std::size_t next = 0;
    while (at < got.size()) {
        ASSERT_LE(at + 1000, got.size()) << "a text cut short";
        const std::string piece = got.substr(at, 1000);
        while (next < texts.size() && texts[next] != piece)
            ++next;
        ASSERT_LT(next, texts.size()) << "a text out of order or broken at " << at;
        at += 1000;
        ++next;
    }
    EXPECT_LT(got.size(), sent.size());
}

// A client of RFC 2217 as the RFC writes it: it answers the server's offers, sets the line, and
// sends data with IAC doubled, cut between writes.
TEST_F(NetServerTest, Rfc2217TakesTheHostsSettingsAndCarriesEveryByteValue) {
    auto server = Open("127.0.0.1:0", "1200,N,8,1", true);
    std::vector<std::string> mismatches;
    server->onSettingsMismatch = [&](const std::string& text) { mismatches.push_back(text); };
    auto host = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return host->received().size() >= 15; }));
    const std::string offers = host->take();
    ASSERT_EQ(offers.size(), 15u);
    EXPECT_NE(offers.find(Bytes({IAC, DO, COM_PORT_OPTION})), std::string::npos) << "the server asks DO";

    host->send(Bytes(
        {IAC, WILL, COM_PORT_OPTION, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA}));
    host->send(ComPort(1, Baud(9600)) + ComPort(2, "\x07") + ComPort(3, "\x03") + ComPort(4, "\x01"));
    const std::string acks =
        ComPort(101, Baud(9600)) + ComPort(102, "\x07") + ComPort(103, "\x03") + ComPort(104, "\x01");
    ASSERT_TRUE(PumpUntil([&] { return host->received().size() >= acks.size(); }));
    PumpFor(30ms);
    EXPECT_EQ(host->take(), acks) << "each set acknowledged with the value taken, nothing else";
    ASSERT_FALSE(mismatches.empty());
    EXPECT_EQ(mismatches.back(),
              "host " + Peer4(*host) + ": far end set 9600,E,7,1; this port runs 1200,N,8,1");

    // A request for the rate in use, split in the middle.
    const std::string ask = ComPort(1, Baud(0));
    host->send(ask.substr(0, 5));
    PumpFor(30ms);
    host->send(ask.substr(5));
    ASSERT_TRUE(PumpUntil([&] { return host->received().size() >= 10; }));
    EXPECT_EQ(host->take(), ComPort(101, Baud(9600)));

    const std::string bytes = AllBytes() + Bytes({255, 255});
    const std::string wire = Doubled(bytes);
    host->send(wire.substr(0, 256));
    PumpFor(30ms);
    host->send(wire.substr(256));
    ASSERT_TRUE(
        PumpUntil([&] { return server->inBufferCount() == static_cast<std::int64_t>(bytes.size()); }));
    EXPECT_EQ(server->input(), bytes);

    server->setSettings("115200,N,8,1");
    ASSERT_EQ(server->output(bytes), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return host->received().size() >= wire.size(); }));
    PumpFor(30ms);
    EXPECT_EQ(host->take(), wire);
    EXPECT_EQ(mismatches.back(),
              "host " + Peer4(*host) + ": far end set 9600,E,7,1; this port runs 115200,N,8,1");

    // The host holds the server's data, then lets it go.
    host->send(ComPort(8));
    PumpFor(30ms);
    ASSERT_EQ(server->output("held"), OutputResult::Written);
    clock.now += 1s;
    PumpFor(50ms);
    EXPECT_EQ(host->received(), "");
    host->send(ComPort(9));
    PumpFor(30ms);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return host->received() == "held"; }));
}

TEST_F(NetServerTest, ListensWhereItIsAskedTo) {
    struct Case {
        const char* address;
        bool v4;  // reachable on 127.0.0.1
        bool v6;  // reachable on ::1
    };
    for (const Case& c : {Case{"0", true, false}, Case{"[::1]:0", false, true},
                          Case{"0.0.0.0:0", true, false}, Case{"[::]:0", true, true}}) {
        SCOPED_TRACE(c.address);
        auto server = Open(c.address);
        for (const bool v6 : {false, true}) {
            auto host = Peer::connectTo(At(*server, v6));
            EXPECT_EQ(host != nullptr, v6 ? c.v6 : c.v4) << (v6 ? "::1" : "127.0.0.1");
            if (!host)
                continue;
            ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 1; }));
            EXPECT_EQ(server->hosts()[0].peer,
                      (v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(host->localPort()));
            host->close();
            ASSERT_TRUE(PumpUntil([&] { return server->hosts().empty(); }));
        }
    }
}

// Drops this thread's right to bind ports below 1024 while it lives, so that a test run as root
// sees what everyone else sees.
class WithoutBindService {
public:
    WithoutBindService() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, data_) != 0)
            return;
        had_ = (data_[0].effective & (1u << CAP_NET_BIND_SERVICE)) != 0;
        __user_cap_data_struct lowered[2] = {data_[0], data_[1]};
        lowered[0].effective &= ~(1u << CAP_NET_BIND_SERVICE);
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~WithoutBindService() {
        if (had_)
            ::syscall(SYS_capset, &header_, data_);
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct data_[2]{};
    bool had_ = false;
};

TEST_F(NetServerTest, ListenFailuresNameTheAddressAndTheReason) {
    auto first = Open("127.0.0.1:0");
    const std::string taken = "127.0.0.1:" + std::to_string(first->listeningPort());
    NetServer second(Listen(taken));
    EXPECT_EQ(ErrorOf([&] { second.setPortOpen(true); }), "listen:" + taken + ": the port is in use");
    EXPECT_FALSE(second.portOpen());

    // A bind to an address of no interface here sends nothing on any network.
    NetServer elsewhere(Listen("198.51.100.1:4001"));
    EXPECT_EQ(ErrorOf([&] { elsewhere.setPortOpen(true); }),
              "listen:198.51.100.1:4001: the address is not on this machine");

    WithoutBindService unprivileged;
    NetServer low(Listen("127.0.0.1:7"));
    EXPECT_EQ(ErrorOf([&] { low.setPortOpen(true); }),
              "listen:127.0.0.1:7: permission denied (ports below 1024 need root or CAP_NET_BIND_SERVICE)");
    EXPECT_EQ(low.statusText(), "listen on 127.0.0.1:7, not listening yet");
}

TEST_F(NetServerTest, AHangUpDropsEveryHostAndTheServerListensOn) {
    auto server = Open("127.0.0.1:0");
    auto a = Peer::connectTo(At(*server));
    auto b = Peer::connectTo(At(*server));
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 2; }));
    server->disconnectHosts();
    EXPECT_TRUE(server->hosts().empty());
    ASSERT_TRUE(PumpUntil([&] { return a->ended() && b->ended(); }));
    auto c = Peer::connectTo(At(*server));
    ASSERT_TRUE(c);
    ASSERT_TRUE(PumpUntil([&] { return server->hosts().size() == 1; }));
}

}  // namespace
}  // namespace quelt
