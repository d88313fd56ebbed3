// One peer's paced output over a real socket on 127.0.0.1: a reply on an idle line is handed to
// the socket inside the call that offers it (no slice to wait for), escaped when the connection
// speaks Telnet, and the rest follows at the line's pace on a clock the test moves.

#include "net/paced_sender.h"

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <string>

#include "rfc_bytes.h"
#include "socket_peer.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using namespace test;

TEST(PacedSenderTest, AReplyOnAnIdleLineIsHandedToTheSocketAtOnce) {
    struct Case {
        bool telnet;
        std::string reply;
        std::string wire;      // the whole reply as the peer gets it
        qint64 firstOnSocket;  // what the wire carries at once: the first character
    };
    const std::string sics = "S S      12.34 kg\r\n";
    const Case cases[] = {
        {false, sics, sics, 1},
        {true, Bytes({255}) + "ok", Doubled(Bytes({255}) + "ok"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.telnet ? "telnet" : "raw");
        App();
        Listener listener;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), listener.port());
        ASSERT_TRUE(PumpUntil([&] {
            return socket.state() == QAbstractSocket::ConnectedState && listener.peers().size() == 1;
        }));
        Peer& peer = *listener.peers()[0];
        FakeLineClock clock;
        PacedSender sender(socket, c.telnet, clock.function());
        sender.setLine(*ParseSettings("9600,N,8,1"));

        ASSERT_EQ(sender.offer(c.reply), OutputResult::Written);
        // Handed to the kernel inside the call, not left in the socket's buffer for the next turn.
        EXPECT_EQ(socket.bytesToWrite(), 0) << "the first character is on its way already";
        EXPECT_EQ(sender.unreleased(), static_cast<std::int64_t>(c.reply.size()) - 1);
        ASSERT_TRUE(PumpUntil([&] { return !peer.received().empty(); }));
        PumpFor(20ms);
        EXPECT_EQ(peer.received(), c.wire.substr(0, static_cast<std::size_t>(c.firstOnSocket)))
            << "no more before its time";

        clock.now += 1s;
        ASSERT_TRUE(PumpUntil([&] { return peer.received().size() >= c.wire.size(); }));
        EXPECT_EQ(peer.received(), c.wire);
        ASSERT_TRUE(PumpUntil([&] { return sender.waiting() == 0; }));
    }
}

}  // namespace
}  // namespace quelt
