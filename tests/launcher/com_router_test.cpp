// The window's COM numbers on the network line, as the form drives them: the start-up probe of a
// client's number reaches no server, a server's number listens from its probe on, the status bar's
// text follows hosts and connections, and what arrives reaches the form.

#include "launcher/com_router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/comm_error.h"
#include "tests/net/socket_peer.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::Listener;
using test::Peer;
using test::PumpFor;
using test::PumpUntil;

// What the form does at start-up: a probe of COM 4 down to COM 1, leaving COM 1 selected.
void Probe(ComRouter& router) {
    for (std::int16_t n = 4; n >= 1; --n) {
        router.setCommPort(n);
        router.setSettings("1200,N,8,1");
        try {
            router.setPortOpen(true);
            router.setPortOpen(false);
        } catch (const CommError&) {
            // a device that is not there, as the probe finds it
        }
    }
}

TEST(ComRouter, TheNetworkLineBehindTwoComNumbers) {
    test::App();
    Listener far;
    ComMap map;
    map.devices.fill("/nonexistent/tty");
    std::array<std::optional<std::string>, 4> net;
    net[1] = "listen:127.0.0.1:0";
    net[2] = "tcp:" + far.hostPort();
    ComRouter router(map, {}, net);
    std::vector<std::pair<std::int16_t, std::string>> shown;  // describe(com) at each change told
    router.onStatusChanged = [&](std::int16_t com) { shown.emplace_back(com, router.describe(com)); };
    std::vector<std::string> notices;
    router.onNotice = [&](std::int16_t com, const std::string& text) {
        notices.push_back("COM " + std::to_string(com) + ": " + text);
    };
    int events = 0;
    router.onComm = [&] { ++events; };

    Probe(router);
    PumpFor(100ms);
    EXPECT_TRUE(far.peers().empty()) << "the probe of COM 3 connected to its server";
    EXPECT_EQ(router.describe(3), "tcp:" + far.hostPort());
    const std::string at = router.describe(2);
    ASSERT_TRUE(at.starts_with("listening on 127.0.0.1:") && at.ends_with(", 0 hosts")) << at;
    const std::uint16_t port =
        static_cast<std::uint16_t>(std::stoi(at.substr(std::string("listening on 127.0.0.1:").size())));

    // A host comes to COM 2's server while COM 1 is selected: told, and the status follows.
    auto host = Peer::connectTo({false, port});
    ASSERT_TRUE(host);
    ASSERT_TRUE(PumpUntil([&] { return router.describe(2).ends_with(", 1 host"); }));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), std::make_pair(std::int16_t{2}, router.describe(2)));
    EXPECT_EQ(notices.back(),
              "COM 2: host 127.0.0.1:" + std::to_string(host->localPort()) + " connected (1 host)");

    // What the host sends reaches the form only while COM 2 is selected and open.
    router.setCommPort(2);
    router.setPortOpen(true);
    host->send("S\r\n");
    ASSERT_TRUE(PumpUntil([&] { return events == 3; }));
    EXPECT_EQ(router.input(), "S\r\n");
    ASSERT_EQ(router.output("ok"), OutputResult::Written);
    ASSERT_TRUE(PumpUntil([&] { return host->received() == "ok"; }, 5s));
    router.setPortOpen(false);

    // COM 3 connects when it is opened, and says so while it is open.
    router.setCommPort(3);
    router.setPortOpen(true);
    ASSERT_TRUE(PumpUntil(
        [&] { return far.peers().size() == 1 && router.describe(3) == "connected to " + far.hostPort(); }));
    EXPECT_EQ(shown.back(), std::make_pair(std::int16_t{3}, "connected to " + far.hostPort()));
    far.peers()[0]->send("W");
    ASSERT_TRUE(PumpUntil([&] { return events == 4; }));
    router.setPortOpen(false);
    ASSERT_TRUE(PumpUntil([&] { return far.peers()[0]->ended(); }));
    EXPECT_EQ(router.describe(3), "tcp:" + far.hostPort());

    host->close();
    ASSERT_TRUE(PumpUntil([&] { return router.describe(2).ends_with(", 0 hosts"); }));
    EXPECT_EQ(shown.back(), std::make_pair(std::int16_t{2}, router.describe(2)));
}

}  // namespace
}  // namespace quelt
