// The one way every control tells a lost line: once, from the event loop, with the first reason.
#include "serial/port_loss.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <string>
#include <vector>

#include "serial/comm_control.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

// A line that is only open or closed, as the loss sees it.
class Line : public QObject, public CommControl {
public:
    Line() {
        onPortLost = [this](const std::string& reason) {
            told.push_back(reason);
            openWhenTold.push_back(open);
        };
    }
    void setCommPort(std::int16_t) override {}
    std::int16_t commPort() const override { return 1; }
    void setSettings(const std::string&) override {}
    void setPortOpen(bool o) override { open = o; }
    bool portOpen() const override { return open; }
    void setInputLen(std::int16_t) override {}
    std::int64_t inBufferCount() const override { return 0; }
    std::string input() override { return {}; }
    OutputResult output(std::string_view) override { return OutputResult::Written; }
    std::string devicePath() const override { return "/dev/ttyTEST"; }

    bool open = true;
    int closes = 0;
    std::vector<std::string> told;
    std::vector<bool> openWhenTold;
    PortLoss loss{*this, *this, [this] { return open; },
                  [this] {
                      open = false;
                      ++closes;
                  }};
};

void RunQueued() {
    test::App();
    QCoreApplication::processEvents();
}

TEST(PortLossTest, ALossIsToldOnceFromTheEventLoopWithTheFirstReason) {
    Line line;
    line.loss.lose("device lost (Input/output error)");
    line.loss.lose("device closed or removed");
    EXPECT_TRUE(line.told.empty()) << "told inside the call that found it";
    EXPECT_TRUE(line.loss.queued());
    RunQueued();
    EXPECT_EQ(line.told, std::vector<std::string>{"device lost (Input/output error)"});
    EXPECT_EQ(line.openWhenTold, std::vector<bool>{false}) << "the line is closed before it is told";
    EXPECT_EQ(line.closes, 1);
    line.loss.lose("again");
    RunQueued();
    EXPECT_EQ(line.told.size(), 1u) << "a closed line is lost once";
}

TEST(PortLossTest, ALineClosedBeforeTheLossIsHandledTellsNothing) {
    Line closedFirst;
    closedFirst.open = false;
    closedFirst.loss.lose("device lost");
    Line closedMeanwhile;
    closedMeanwhile.loss.lose("device lost");
    closedMeanwhile.open = false;
    RunQueued();
    EXPECT_TRUE(closedFirst.told.empty());
    EXPECT_TRUE(closedMeanwhile.told.empty());
    EXPECT_EQ(closedMeanwhile.closes, 0);
}

TEST(PortLossTest, ANewOpenForgetsTheLossBeforeIt) {
    Line line;
    line.loss.lose("connection lost (first)");
    RunQueued();
    line.open = true;
    line.loss.reset();
    EXPECT_FALSE(line.loss.queued());
    line.loss.lose("connection lost (second)");
    RunQueued();
    EXPECT_EQ(line.told, (std::vector<std::string>{"connection lost (first)", "connection lost (second)"}));
}

}  // namespace
}  // namespace quelt
