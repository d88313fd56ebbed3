// Every line a front end can name, made from its text and asked only what every line answers: the
// device and the virtual port over real pseudo-terminals, the network line on the loopback address.
#include "net/line_factory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/net_control.h"
#include "tests/log/temp_dir.h"
#include "tests/serial/error_of.h"
#include "tests/serial/pty_pair.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;

TEST(LineFactoryTest, ADevicePathMakesTheDeviceOnEveryComNumber) {
    test::App();
    test::PtyPair pty;
    std::unique_ptr<LineControl> line = MakeLine({.port = pty.slavePath()});
    EXPECT_FALSE(line->servesHosts());
    for (std::int16_t n = 1; n <= 4; ++n) {
        line->setCommPort(n);
        EXPECT_EQ(line->devicePath(), pty.slavePath()) << "COM " << n;
    }
    line->setSettings("9600,N,8,1");
    line->setPortOpen(true);
    EXPECT_EQ(line->output("W1"), OutputResult::Written);
    std::string got;
    EXPECT_TRUE(test::PumpUntil([&] {
        got += pty.readMasterAvailable(1ms);
        return got.size() >= 2;
    }));
    EXPECT_EQ(got, "W1");
    line->setPortOpen(false);
}

TEST(LineFactoryTest, NoPortMakesAVirtualPortWithItsLink) {
    test::App();
    std::unique_ptr<LineControl> bare = MakeLine({});
    EXPECT_TRUE(bare->devicePath().starts_with("/dev/pts/")) << bare->devicePath();
    EXPECT_EQ(bare->slavePath(), bare->devicePath());
    EXPECT_EQ(::access(bare->slavePath().c_str(), F_OK), 0);

    testing::TempDir dir;
    const std::string link = dir / "scale";
    std::unique_ptr<LineControl> linked = MakeLine({.link = link});
    EXPECT_EQ(linked->devicePath(), link);
    EXPECT_TRUE(linked->slavePath().starts_with("/dev/pts/")) << linked->slavePath();
    EXPECT_FALSE(linked->servesHosts());
}

TEST(LineFactoryTest, NetworkTextsMakeAClientOrAServer) {
    test::App();
    const struct {
        std::string text;
        std::string devicePath;
        bool server;
    } cases[] = {
        {"tcp:127.0.0.1:4001", "tcp:127.0.0.1:4001", false},
        {"socket://127.0.0.1:4001", "socket://127.0.0.1:4001", false},
        {"rfc2217://[::1]:4001", "rfc2217://[::1]:4001", false},
        {"listen:127.0.0.1:0", "listen:127.0.0.1:0", true},
    };
    for (const auto& c : cases) {
        std::unique_ptr<LineControl> line = MakeLine({.port = c.text});
        EXPECT_EQ(line->devicePath(), c.devicePath);
        EXPECT_EQ(line->servesHosts(), c.server) << c.text;
        EXPECT_EQ(line->maxHosts() > 0, c.server) << c.text;
        EXPECT_TRUE(line->hosts().empty()) << c.text;
    }
    std::unique_ptr<LineControl> server = MakeLine({.port = "listen:127.0.0.1:0"});
    server->setPortOpen(true);
    EXPECT_TRUE(server->listeningOn().starts_with("127.0.0.1:")) << server->listeningOn();
    EXPECT_NE(server->listeningOn(), "127.0.0.1:0");
    server->setPortOpen(false);
}

// The network line's pace goes with its choice; the other lines have no pace to set.
TEST(LineFactoryTest, TheNetworkLineTakesItsPace) {
    test::App();
    for (const bool paced : {true, false}) {
        for (const char* text : {"tcp:127.0.0.1:4001", "listen:127.0.0.1:0"}) {
            std::unique_ptr<LineControl> line = MakeLine({.port = text, .paced = paced});
            auto* net = dynamic_cast<NetControl*>(line.get());
            ASSERT_NE(net, nullptr) << text;
            EXPECT_EQ(net->pace(), paced ? NetPace::Line : NetPace::None) << text;
        }
    }
}

TEST(LineFactoryTest, ATextThatStartsAsAnAddressAndIsNoneIsRefused) {
    test::App();
    EXPECT_EQ(test::ErrorOf([] { MakeLine({.port = "tcp:127.0.0.1"}); }),
              R"(tcp:127.0.0.1: "tcp:127.0.0.1" has no port: write tcp:HOST:PORT)");
    EXPECT_NE(test::ErrorOf([] { MakeLine({.port = "listen:"}); }), "");
}

}  // namespace
}  // namespace quelt
