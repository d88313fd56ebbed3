#include "scale/sma.h"

#include <gtest/gtest.h>

#include "readings.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

TEST(SmaTest, RepliesOfStates) {
    const struct {
        const char* name;
        Reading reading;
        std::string reply;
    } cases[] = {
        {"stable gross", R(1234), "\n 1G       12.34lb \r"},
        {"motion", R(1234).Motion(), "\n 1GM      12.34lb \r"},
        {"net", R(2000).Tare(500), "\n 1N       15.00lb \r"},
        {"negative", R(-10), "\n 1G       -0.10lb \r"},
        {"centre of zero", R(0), "\nZ1G        0.00lb \r"},
        {"over capacity", R(50010), "\nO1G      500.10lb \r"},
        {"under zero", R(-21), "\nU1G       -0.21lb \r"},
        {"kg, one decimal", R(125).In(Unit::kKg, 1, 5), "\n 1G        12.5kg \r"},
        {"g, no decimals", R(1234).In(Unit::kG, 0, 2), "\n 1G        1234g  \r"},
        {"oz, three decimals", R(1234).In(Unit::kOz, 3, 1), "\n 1G       1.234oz \r"},
        {"four decimals", R(1234).In(Unit::kKg, 4, 1), "\n 1G      0.1234kg \r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmaReply(c.reading), c.reply) << c.name;
    }
    EXPECT_EQ(SmaReply(R(2000).Tare(500), 0, true), "\n 1T        5.00lb \r");
    EXPECT_EQ(SmaReply(R(2000).Motion(), 'E'), "\nE1GM ----------lb \r");
    EXPECT_EQ(SmaTimeoutReply(R(2000).Motion()), "\n 1G  ----------   \r");
}

// 12.34 lb settled on the platform, or just put there when `moving`.
Indicator Loaded(bool moving) {
    Indicator indicator;
    if (moving) {
        indicator.SetLoad(4900ms, 1234 * kFinePerCount);
    } else {
        indicator.SettleLoad(1234 * kFinePerCount);
    }
    return indicator;
}

TEST(SmaTest, CommandsAndReplies) {
    const struct {
        const char* command;
        bool moving;
        std::string reply;
        std::int64_t tareAfter;
        std::int64_t grossAfter;
        Repeat repeat;
        bool waitStable;
    } cases[] = {
        {"W", false, "\n 1G       12.34lb \r", 0, 1234, Repeat::kStop, false},
        {"W", true, "\n 1GM      12.34lb \r", 0, 1234, Repeat::kStop, false},
        {"T", false, "\n 1N        0.00lb \r", 1234, 1234, Repeat::kStop, false},
        {"T", true, "\nT1GM ----------lb \r", 0, 1234, Repeat::kStop, false},
        {"Z", true, "\nE1GM ----------lb \r", 0, 1234, Repeat::kStop, false},
        {"M", false, "\n 1T        0.00lb \r", 0, 1234, Repeat::kStop, false},
        {"C", false, "\n 1G       12.34lb \r", 0, 1234, Repeat::kStop, false},
        {"P", false, "\n 1G       12.34lb \r", 0, 1234, Repeat::kStop, false},
        {"P", true, "", 0, 1234, Repeat::kStop, true},
        {"R", false, "", 0, 1234, Repeat::kStart, false},
        {"S", false, "", 0, 1234, Repeat::kStop, false},
        {"I", false, "\nSMA:1/1.0\r", 0, 1234, Repeat::kStop, false},
        {"X", false, "\n?\r", 0, 1234, Repeat::kStop, false},
        {"WW", false, "\n?\r", 0, 1234, Repeat::kStop, false},
        {"", false, "\n?\r", 0, 1234, Repeat::kStop, false},
    };
    for (const auto& c : cases) {
        Indicator indicator = Loaded(c.moving);
        Session session;
        const Response response = SmaCommand(c.command, indicator, session, 5s);
        const Reading after = indicator.Read(5s);
        SCOPED_TRACE(testing::Message() << "'" << c.command << "' moving " << c.moving);
        EXPECT_EQ(response.reply, c.reply);
        EXPECT_EQ(after.tare, c.tareAfter);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(response.repeat, c.repeat);
        EXPECT_EQ(response.waitStable, c.waitStable);
    }
}

TEST(SmaTest, ZeroWithinRangeShowsCentreOfZero) {
    Indicator indicator;
    indicator.SettleLoad(150 * kFinePerCount);  // 1.50 lb, inside 2 % of 500.00
    Session session;
    EXPECT_EQ(SmaCommand("Z", indicator, session, 5s).reply, "\nZ1G        0.00lb \r");
    indicator.SettleLoad(1500 * kFinePerCount);  // 15.00 lb from the calibrated zero: outside
    EXPECT_EQ(SmaCommand("Z", indicator, session, 6s).reply, "\nE1G  ----------lb \r");
}

TEST(SmaTest, EscapeCancelsAWait) {
    Indicator indicator;
    Session session;
    const Response response = SmaCommand("\x1b", indicator, session, 5s);
    EXPECT_TRUE(response.cancelWait);
    EXPECT_EQ(response.reply, "");
    EXPECT_EQ(response.repeat, Repeat::kStop);
}

TEST(SmaTest, InformationFieldsComeOneByOneAndStartOver) {
    Indicator indicator;
    Session session;
    const std::string expected[] = {"\nTYP:S\r", "\nCAP:lb :500.00:1:2\r", "\nCMD:ZTCMPRIN\r", "\nEND:\r",
                                    "\nTYP:S\r"};
    for (const std::string& line : expected) {
        EXPECT_EQ(SmaCommand("N", indicator, session, 1s).reply, line);
    }
    SmaCommand("I", indicator, session, 1s);
    EXPECT_EQ(SmaCommand("N", indicator, session, 1s).reply, "\nTYP:S\r");
}

}  // namespace
}  // namespace quelt::scale
