// The network client against real sockets on 127.0.0.1 and ::1: raw bytes both ways, the line's
// pace on a clock the test moves, RFC 2217 against an access server written from the RFC, and
// every way a connection fails or ends.

#include "net/net_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_control.h"
#include "rfc_bytes.h"
#include "socket_peer.h"
#include "tests/serial/error_of.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using namespace test;

NetAddress Parsed(const std::string& text) {
    const auto parsed = ParseNetDevice(text);
    EXPECT_TRUE(parsed.address) << parsed.error;
    return *parsed.address;
}

class NetClientTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // Opens `client` and waits until `listener` has its connection; returns the server's end of it.
    Peer& Connect(NetClient& client, Listener& listener) {
        client.setPortOpen(true);
        EXPECT_TRUE(PumpUntil([&] { return client.connected() && listener.peers().size() == 1; }));
        return *listener.peers().at(0);
    }

    FakeLineClock clock;
};

TEST_F(NetClientTest, RawBytesOfEveryValuePassBothWaysWithOneEventPerByte) {
    struct Case {
        bool v6;
        const char* scheme;
    };
    for (const Case& c : {Case{false, "tcp:"}, Case{true, "socket://"}}) {
        SCOPED_TRACE(c.scheme);
        Listener listener(c.v6);
        NetClient client(Parsed(c.scheme + listener.hostPort()), clock.function());
        int events = 0;
        client.onComm = [&] { ++events; };
        client.setSettings("115200,N,8,1");
        client.setPortOpen(true);
        EXPECT_FALSE(client.connected()) << "the connection is made from the event loop";
        ASSERT_TRUE(PumpUntil([&] { return client.connected() && listener.peers().size() == 1; }));
        EXPECT_EQ(client.statusText(), "connected to " + listener.hostPort());
        Peer& server = *listener.peers()[0];

        const std::string bytes = AllBytes() + AllBytes();
        server.send(bytes);
        ASSERT_TRUE(PumpUntil([&] { return events == 512; }));
        client.setInputLen(1);
        std::string got;
        while (client.inBufferCount() > 0) {
            const std::string one = client.input();
            ASSERT_EQ(one.size(), 1u);
            got += one;
        }
        EXPECT_EQ(got, bytes);
        PumpFor(30ms);
        EXPECT_EQ(events, 512) << "one event per byte, no more";

        EXPECT_EQ(client.output(bytes), OutputResult::Written);
        clock.now += 1s;  // 11520 characters of line time
        ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= bytes.size(); }));
        PumpFor(30ms);
        EXPECT_EQ(server.received(), bytes) << "raw: nothing doubled, nothing added";
        EXPECT_EQ(client.pendingOutput(), 0);
    }
}

// 1200,N,8,1 is 120 characters a second: on an idle line the first character goes at once, then the
// server gets exactly 120 more per second of the clock, and a text that would leave more than a
// second waiting is refused whole.
TEST_F(NetClientTest, OutputLeavesAtTheLinesPaceAndIsSkippedBeyondASecond) {
    Listener listener;
    NetClient client(Parsed("tcp:" + listener.hostPort()), clock.function());
    client.setSettings("1200,N,8,1");
    Peer& server = Connect(client, listener);

    std::string text;
    for (int i = 0; i < 300; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(client.output(text), OutputResult::Written) << "an idle line takes any text";
    EXPECT_EQ(client.output("x"), OutputResult::Skipped);
    PumpFor(50ms);
    EXPECT_EQ(server.received(), "a") << "the first character starts at once, no more before its time";

    struct Step {
        std::chrono::milliseconds advance;
        std::size_t total;
    };
    for (const Step& step : {Step{1000ms, 121}, Step{500ms, 181}, Step{25ms, 184}}) {
        clock.now += step.advance;
        ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= step.total; }));
        PumpFor(30ms);
        EXPECT_EQ(server.received(), text.substr(0, step.total));
    }
    // 116 characters wait: 4 more fit within the second, 5 do not.
    EXPECT_EQ(client.output("12345"), OutputResult::Skipped);
    EXPECT_EQ(client.output("1234"), OutputResult::Written);
    EXPECT_EQ(client.pendingOutput(), 120);
}

// The access server of RFC 2217: it agrees to the options, acknowledges the settings with another
// rate than asked, and carries data with IAC doubled.
TEST_F(NetClientTest, Rfc2217SendsTheSettingsAndCarriesEveryByteValue) {
    Listener listener;
    NetClient client(Parsed("rfc2217://" + listener.hostPort()), clock.function());
    std::vector<std::string> mismatches;
    client.onSettingsMismatch = [&](const std::string& text) { mismatches.push_back(text); };
    client.setSettings("9600,N,8,1");
    client.setPortOpen(true);
    ASSERT_TRUE(PumpUntil(
        [&] { return listener.peers().size() == 1 && listener.peers()[0]->received().size() >= 15; }));
    Peer& server = *listener.peers()[0];

    // The client's offers: WILL COM-PORT-OPTION, BINARY and SGA both ways, nothing else.
    const std::string offers = server.take();
    ASSERT_EQ(offers.size(), 15u) << "only negotiations before the server answers";
    for (const std::string& offer :
         {Bytes({IAC, WILL, COM_PORT_OPTION}), Bytes({IAC, WILL, BINARY}), Bytes({IAC, DO, BINARY}),
          Bytes({IAC, WILL, SGA}), Bytes({IAC, DO, SGA})}) {
        bool found = false;
        for (std::size_t i = 0; i < offers.size(); i += 3)
            found = found || offers.compare(i, 3, offer) == 0;
        EXPECT_TRUE(found) << "missing offer " << int(static_cast<unsigned char>(offer[1])) << " "
                           << int(static_cast<unsigned char>(offer[2]));
    }

    // The server agrees to each; answers to requests are not answered again. It also offers to
    // echo, which the client does not want.
    server.send(Bytes({IAC, DO, COM_PORT_OPTION, IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, IAC, WILL,
                       SGA, IAC, WILL, ECHO}));
    const std::string settings =
        ComPort(1, Baud(9600)) + ComPort(2, "\x08") + ComPort(3, "\x01") + ComPort(4, "\x01");
    ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= 3 + settings.size(); }));
    PumpFor(30ms);
    EXPECT_EQ(server.take(), settings + Bytes({IAC, DONT, ECHO}));

    // It runs 19200 instead and says so.
    server.send(ComPort(101, Baud(19200)) + ComPort(102, "\x08") + ComPort(103, "\x01") +
                ComPort(104, "\x01"));
    ASSERT_TRUE(PumpUntil([&] { return !mismatches.empty(); }));
    EXPECT_EQ(mismatches, std::vector<std::string>{"far end set 19200,N,8,1; this port runs 9600,N,8,1"});

    // Every byte value, 255 among them, both ways; the server's data cut in the middle of a 255 pair.
    const std::string bytes = AllBytes() + Bytes({255, 255, 0, 255});
    const std::string wire = Doubled(bytes);
    server.send(wire.substr(0, 256));
    PumpFor(30ms);
    server.send(wire.substr(256));
    ASSERT_TRUE(PumpUntil([&] { return client.inBufferCount() == static_cast<std::int64_t>(bytes.size()); }));
    EXPECT_EQ(client.input(), bytes);
    EXPECT_EQ(client.output(bytes), OutputResult::Written);
    clock.now += 1s;
    ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= wire.size(); }));
    PumpFor(30ms);
    EXPECT_EQ(server.take(), wire);

    // New settings while open go to the server at once.
    client.setSettings("2400,E,7,1");
    const std::string changed =
        ComPort(1, Baud(2400)) + ComPort(2, "\x07") + ComPort(3, "\x03") + ComPort(4, "\x01");
    ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= changed.size(); }));
    EXPECT_EQ(server.take(), changed);
}

TEST_F(NetClientTest, AServerThatRefusesLineSettingsIsTold) {
    Listener listener;
    NetClient client(Parsed("rfc2217://" + listener.hostPort()), clock.function());
    std::vector<std::string> notices;
    std::vector<NetNotice> kinds;
    client.onNotice = [&](NetNotice kind, const std::string& text) {
        kinds.push_back(kind);
        notices.push_back(text);
    };
    client.setPortOpen(true);
    ASSERT_TRUE(PumpUntil(
        [&] { return listener.peers().size() == 1 && listener.peers()[0]->received().size() >= 15; }));
    Peer& server = *listener.peers()[0];
    server.take();
    server.send(Bytes({IAC, DONT, COM_PORT_OPTION, IAC, DONT, BINARY}));
    ASSERT_TRUE(PumpUntil([&] { return notices.size() >= 3; }));
    EXPECT_EQ(notices[0], "connected to " + listener.hostPort());
    EXPECT_EQ(notices[1],
              listener.hostPort() + " does not take line settings (it refused RFC 2217's COM-PORT-OPTION)");
    EXPECT_EQ(notices[2], listener.hostPort() + " refused binary mode: bytes may be changed on the way");
    EXPECT_EQ(kinds, (std::vector<NetNotice>{NetNotice::Progress, NetNotice::Problem, NetNotice::Problem}));
    PumpFor(30ms);
    EXPECT_EQ(server.received(), "")
        << "no settings to a server that refused them, no answer to the refusals";
}

// A refused connection and a name that does not resolve surface as the loss of the port, once,
// with the reason; the address is in the device path.
TEST_F(NetClientTest, ConnectingFailuresAreLossesWithTheReason) {
    std::uint16_t closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port();
    }
    struct Case {
        std::string text;
        std::string reason;
    };
    // "a..b" has an empty label: the resolver refuses it without asking the network.
    const Case cases[] = {
        {"tcp:127.0.0.1:" + std::to_string(closedPort), "connection refused"},
        {"rfc2217://[::1]:" + std::to_string(closedPort), "connection refused"},
        {"socket://a..b:4001", "the name a..b does not resolve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetClient client(Parsed(c.text), clock.function());
        EXPECT_EQ(client.devicePath(), c.text);
        std::vector<std::string> losses;
        client.onPortLost = [&](const std::string& reason) { losses.push_back(reason); };
        client.setPortOpen(true);
        EXPECT_TRUE(client.portOpen());
        ASSERT_TRUE(PumpUntil([&] { return !losses.empty(); }));
        PumpFor(50ms);
        EXPECT_EQ(losses, std::vector<std::string>{c.reason});
        EXPECT_FALSE(client.portOpen());
        EXPECT_EQ(ErrorOf([&] { client.output("x"); }), c.text + ": port not open");
    }
}

TEST_F(NetClientTest, AServerThatNeverAnswersIsGivenUpAfterTheTimeout) {
    Listener deaf(false, false);
    auto filler = Peer::connectTo({false, deaf.port()});
    ASSERT_TRUE(filler) << "the one connection the backlog holds";
    NetClient client(Parsed("tcp:" + deaf.hostPort()), clock.function());
    client.setConnectTimeout(200ms);
    std::vector<std::string> losses;
    client.onPortLost = [&](const std::string& reason) { losses.push_back(reason); };
    client.setPortOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return client.statusText() == "connecting to " + deaf.hostPort(); }));
    ASSERT_TRUE(PumpUntil([&] { return !losses.empty(); }));
    EXPECT_EQ(losses, std::vector<std::string>{"no answer within 200 ms"});
    EXPECT_FALSE(client.portOpen());
}

TEST_F(NetClientTest, AConnectionTheServerEndsIsLostOnceAndWhatCameStaysReadable) {
    Listener listener;
    NetClient client(Parsed("tcp:" + listener.hostPort()), clock.function());
    int events = 0;
    std::vector<std::string> losses;
    // What the status bar would show at each change it is told of.
    std::vector<std::string> shown;
    client.onStatusChanged = [&] {
        if (shown.empty() || shown.back() != client.statusText())
            shown.push_back(client.statusText());
    };
    client.onComm = [&] { ++events; };
    client.onPortLost = [&](const std::string& reason) { losses.push_back(reason); };
    client.setPortOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return listener.peers().size() == 1; }));
    listener.peers()[0]->send("tail");
    ASSERT_TRUE(PumpUntil([&] { return events == 4; }));
    listener.peers()[0]->close();
    ASSERT_TRUE(PumpUntil([&] { return !losses.empty(); }));
    PumpFor(50ms);
    EXPECT_EQ(losses, std::vector<std::string>{"the far end closed the connection"});
    EXPECT_FALSE(client.portOpen());
    EXPECT_EQ(client.input(), "tail");
    const std::string at = listener.hostPort();
    EXPECT_EQ(shown, (std::vector<std::string>{"connecting to " + at, "connected to " + at,
                                               at + ", not connected"}));

    // The next open connects afresh; what waited before is gone with it.
    client.setPortOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return listener.peers().size() == 2 && client.connected(); }));
    EXPECT_EQ(client.inBufferCount(), 0);
}

TEST_F(NetClientTest, OpenAndCloseInOneHandlerReachNoServer) {
    Listener listener;
    NetClient client(Parsed("tcp:" + listener.hostPort()), clock.function());
    for (int i = 0; i < 3; ++i) {
        client.setPortOpen(true);
        client.setPortOpen(false);
    }
    PumpFor(100ms);
    EXPECT_TRUE(listener.peers().empty()) << "a probe of the port must not connect";
    EXPECT_EQ(ErrorOf([&] {
                  client.setSettings("fast");
                  client.setPortOpen(true);
              }),
              client.devicePath() + ": invalid line settings \"fast\"");
}

// A paced text leaves in pieces, each at its deadline: the connection hands a piece to the network
// at once, or the pieces after the first would wait for the server's delayed acknowledgement.
TEST_F(NetClientTest, TheConnectionSendsWithoutWaitingForAcknowledgements) {
    for (const char* scheme : {"tcp:", "rfc2217://"}) {
        SCOPED_TRACE(scheme);
        Listener listener;
        NetClient client(Parsed(scheme + listener.hostPort()), clock.function());
        Peer& server = Connect(client, listener);
        const int connected = FarEndOf(server);
        ASSERT_GE(connected, 0) << "the client's end of the connection";
        EXPECT_TRUE(SendsWithoutDelay(connected));
    }
}

// Unpaced, a text goes whole at once, also one handed over before the connection stands.
TEST_F(NetClientTest, UnpacedOutputLeavesWholeAtOnce) {
    Listener listener;
    NetClient client(Parsed("tcp:" + listener.hostPort()), clock.function());
    client.setSettings("1200,N,8,1");
    client.setPace(NetPace::None);
    client.setPortOpen(true);
    ASSERT_EQ(client.output("first\r\n"), OutputResult::Written);
    ASSERT_TRUE(PumpUntil([&] { return client.connected() && listener.peers().size() == 1; }));
    Peer& server = *listener.peers()[0];
    ASSERT_EQ(client.output("S S      12.34 kg\r\n"), OutputResult::Written);
    ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= 26; }));
    PumpFor(30ms);
    EXPECT_EQ(server.received(), "first\r\nS S      12.34 kg\r\n") << "the clock never moved";
    EXPECT_EQ(client.pendingOutput(), 0);

    client.setPace(NetPace::Line);
    ASSERT_EQ(client.output("paced\r\n"), OutputResult::Written);
    PumpFor(50ms);
    EXPECT_EQ(server.take().substr(26), "p");
}

// A close lets the stream already handed over go out whole, then ends the connection.
TEST_F(NetClientTest, ACloseLetsTheLastOutputGoThenEndsTheConnection) {
    Listener listener;
    NetClient client(Parsed("tcp:" + listener.hostPort()), clock.function());
    client.setSettings("1200,N,8,1");
    Peer& server = Connect(client, listener);
    const std::string stream =
        "\x02"
        "123456\r\n";
    ASSERT_EQ(client.output(stream + stream), OutputResult::Written);
    client.setPortOpen(false);
    EXPECT_EQ(ErrorOf([&] { client.output("x"); }), client.devicePath() + ": port not open");
    clock.now += 100ms;  // 12 characters
    ASSERT_TRUE(PumpUntil([&] { return server.received().size() >= 12; }));
    PumpFor(30ms);
    EXPECT_FALSE(server.ended());
    clock.now += 100ms;
    ASSERT_TRUE(PumpUntil([&] { return server.ended(); }));
    EXPECT_EQ(server.received(), stream + stream);
}

// A peer that sends far faster than anything reads: the control stops reading at its bound, the
// rest waits in the network, and every byte arrives in order once it is taken.
TEST_F(NetClientTest, AFloodWaitsInTheNetworkOnceTheBoundIsReached) {
    Listener listener;
    NetClient client(Parsed("tcp:" + listener.hostPort()), clock.function());
    Peer& server = Connect(client, listener);
    // More than the kernel buffers of both ends and the socket's read-ahead can hold together.
    std::string flood(8 * NetControl::kReceiveHold, '\0');
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    server.send(flood);
    ASSERT_TRUE(PumpUntil([&] { return client.inBufferCount() >= NetControl::kReceiveHold; }));
    PumpFor(200ms);
    EXPECT_EQ(client.inBufferCount(), NetControl::kReceiveHold) << "no more than the bound is read";
    EXPECT_GT(server.unsent(), 0) << "the rest waits at the sender";

    std::string got;
    client.setInputLen(0);
    ASSERT_TRUE(PumpUntil([&] {
        got += client.input();
        return got.size() >= flood.size();
    }));
    EXPECT_TRUE(got == flood) << "lost, doubled or reordered bytes";
}

TEST_F(NetClientTest, MadeFromItsDeviceText) {
    const auto client = MakeNetControl("rfc2217://127.0.0.1:2217", "9600,E,7,1");
    EXPECT_NE(dynamic_cast<NetClient*>(client.get()), nullptr);
    EXPECT_TRUE(client->address().rfc2217);
    EXPECT_EQ(client->settings(), "9600,E,7,1");
    EXPECT_EQ(client->devicePath(), "rfc2217://127.0.0.1:2217");
    EXPECT_EQ(client->statusText(), "127.0.0.1:2217, not connected");
    EXPECT_EQ(ErrorOf([] { MakeNetControl("tcp:scale", "9600,N,8,1"); }),
              "tcp:scale: \"tcp:scale\" has no port: write tcp:HOST:PORT");
}

}  // namespace
}  // namespace quelt
