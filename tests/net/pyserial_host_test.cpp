// The server against a host that is not ours: pyserial's serial_for_url, as software under test
// reaches a device server, raw (socket://) and speaking RFC 2217 (rfc2217://, where it sets 9600
// baud). It asks for the weight as a SICS host does, reads the line, and writes every byte value.

#include <gtest/gtest.h>

#include <QProcess>
#include <string>
#include <vector>

#include "net/net_server.h"
#include "rfc_bytes.h"
#include "socket_peer.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using namespace test;

constexpr const char* kHost = R"(
import sys, serial
port = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=10)
port.write(b"SI\r\n")
line = port.read_until(b"\n")
port.write(bytes(range(256)))
port.flush()
sys.stdout.buffer.write(line)
sys.stdout.flush()
port.read(1)  # until the server closes or the timeout: the bytes above must get there first
)";

TEST(PyserialHostTest, AsksForAWeightReadsItAndWritesEveryByteValue) {
    App();
    for (const bool rfc2217 : {false, true}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217://" : "socket://");
        FakeLineClock clock;
        NetServer server(*ParseListenAddress("127.0.0.1:0", rfc2217).address, clock.function());
        std::vector<std::string> mismatches;
        server.onSettingsMismatch = [&](const std::string& text) { mismatches.push_back(text); };
        server.setSettings("1200,N,8,1");
        server.setPortOpen(true);

        QProcess host;
        const QString url =
            QString::fromStdString((rfc2217 ? "rfc2217://" : "socket://") + server.listeningOn());
        // Debian's own interpreter, where python3-serial is, isolated from the current directory.
        host.start("/usr/bin/python3", {"-I", "-c", kHost, url});
        ASSERT_TRUE(
            PumpUntil([&] { return server.hosts().size() == 1 || host.state() == QProcess::NotRunning; }));
        ASSERT_EQ(server.hosts().size(), 1u) << host.readAllStandardError().toStdString();
        if (rfc2217) {
            // pyserial sets the line before it reads.
            ASSERT_TRUE(PumpUntil([&] { return !mismatches.empty(); }))
                << host.readAllStandardError().toStdString();
            EXPECT_EQ(mismatches[0], "host " + server.hosts()[0].peer +
                                         ": far end set 9600,N,8,1; this port runs 1200,N,8,1");
        }
        // Once open (pyserial empties its input at the end of its open), the host asks.
        ASSERT_TRUE(PumpUntil([&] { return server.inBufferCount() >= 4; }, 20s))
            << host.readAllStandardError().toStdString();
        EXPECT_EQ(server.input(), "SI\r\n");
        const std::string weight = "S S      12.34 kg\r\n";
        ASSERT_EQ(server.output(weight), OutputResult::Written);
        clock.now += 1s;
        ASSERT_TRUE(PumpUntil([&] { return server.inBufferCount() >= 256; }, 20s))
            << host.readAllStandardError().toStdString();
        EXPECT_EQ(server.input(), AllBytes());
        server.disconnectHosts();
        ASSERT_TRUE(PumpUntil([&] { return host.state() == QProcess::NotRunning; }, 20s));
        EXPECT_EQ(host.readAllStandardOutput().toStdString(), weight)
            << host.readAllStandardError().toStdString();
    }
}

}  // namespace
}  // namespace quelt
