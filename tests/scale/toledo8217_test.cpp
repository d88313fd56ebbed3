#include "scale/toledo8217.h"

#include <gtest/gtest.h>

#include "readings.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

// STX and the rest: a hex escape would swallow the digits after it.
std::string Stx(std::string_view rest) {
    return "\x02" + std::string(rest);
}

// Status bytes as the table reads them: bit 6 always set; + motion 01, over capacity 02, under zero
// 04, not zeroed since power-up 08, centre of zero 10, net 20.
TEST(Toledo8217Test, WeightRepliesOfStates) {
    R large(123456);
    large.r.capacity = 999999;
    large.Derive();
    const struct {
        const char* name;
        Reading reading;
        std::string reply;
    } cases[] = {
        {"stable gross, lb", R(125), Stx("001.25\r")},
        {"kg, three decimals", R(1250).In(Unit::kKg, 3, 1), Stx("01.250\r")},
        {"g, no decimals", R(1234).In(Unit::kG, 0, 2), Stx("001234\r")},
        {"four decimals", R(1234).In(Unit::kOz, 4, 1), Stx("0.1234\r")},
        {"more than five digits", large, Stx("1234.56\r")},
        {"centre of zero", R(0), Stx("000.00\r")},
        {"net", R(2000).Tare(500), Stx("015.00\r")},
        {"not zeroed since power-up", R(1234).NotZeroed(), Stx("012.34\r")},
        {"motion", R(1234).Motion(), Stx("?A\r")},
        {"over capacity", R(50010), Stx("?B\r")},
        {"negative", R(-10), Stx("?D\r")},
        {"under zero", R(-21), Stx("?D\r")},
        {"net negative", R(100).Tare(500), Stx("?d\r")},
        {"net in motion", R(2000).Tare(500).Motion(), Stx("?a\r")},
        {"motion at centre of zero, not zeroed", R(0).Motion().NotZeroed(), Stx("?Y\r")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Toledo8217WeightReply(c.reading), c.reply) << c.name;
    }
}

TEST(Toledo8217Test, StatusRepliesOfStates) {
    const struct {
        const char* name;
        Reading reading;
        char status;
    } cases[] = {
        {"stable gross", R(1234), '@'},           {"centre of zero", R(0), 'P'},
        {"net", R(2000).Tare(500), '`'},          {"net, platter emptied", R(0).Tare(500), 't'},
        {"not zeroed", R(1234).NotZeroed(), 'H'}, {"over capacity in motion", R(50010).Motion(), 'C'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Toledo8217StatusReply(c.reading), Stx("?") + c.status + "\r") << c.name;
    }
}

TEST(Toledo8217Test, HighResolutionIsTenTimesFinerAndNotRounded) {
    const struct {
        const char* name;
        IndicatorConfig config;
        std::int64_t fineLoad;  // hundredths of a count
        std::int64_t tare;      // counts held as tare first, 0 for none
        std::string w;
        std::string h;
    } cases[] = {
        {"lb, two decimals", {}, 12530, 0, Stx("001.25\r"), Stx("001.253\r")},
        {"g, no decimals", {Unit::kG, 0, 1, 5000}, 123450, 0, Stx("001235\r"), Stx("01234.5\r")},
        {"kg, increment 5", {Unit::kKg, 3, 5, 60000}, 124800, 0, Stx("01.250\r"), Stx("01.2480\r")},
        {"net", {}, 20040, 150, Stx("000.50\r"), Stx("000.504\r")},
        {"below zero at the finer digit only", {}, -30, 0, Stx("000.00\r"), Stx("?D\r")},
    };
    for (const auto& c : cases) {
        Indicator indicator(c.config);
        Session session;
        if (c.tare != 0) {
            indicator.SettleLoad(c.tare * kFinePerCount);
            ASSERT_EQ(indicator.Tare(5s), Refusal::kNone) << c.name;
        }
        indicator.SettleLoad(c.fineLoad);
        EXPECT_EQ(Toledo8217Command("W", indicator, session, 5s).reply, c.w) << c.name;
        EXPECT_EQ(Toledo8217Command("H", indicator, session, 5s).reply, c.h) << c.name;
    }
}

TEST(Toledo8217Test, CommandsAndTheirEffects) {
    const struct {
        const char* command;
        bool tared;  // 1.50 lb held as tare first
        bool moving;
        std::string reply;
        std::int64_t grossAfter;
        std::int64_t tareAfter;
    } cases[] = {
        {"W", false, false, Stx("001.50\r"), 150, 0},
        {"Z", false, false, Stx("?P\r"), 0, 0},
        {"Z", false, true, Stx("?A\r"), 150, 0},    // refused in motion
        {"Z", true, false, Stx("?`\r"), 150, 150},  // refused in net mode
        {"T", false, false, Stx("?`\r"), 150, 150},
        {"T", false, true, Stx("?A\r"), 150, 0},
        {"C", true, false, Stx("?@\r"), 150, 0},
        {"C", true, true, Stx("?a\r"), 150, 150},  // refused in motion
        {"E", false, false, Stx("E\r"), 150, 0},
        {"F", false, false, Stx("F\r"), 150, 0},
        {"\r", false, false, "", 150, 0},
        {"\n", false, false, "", 150, 0},
        {"S", false, false, Stx("?@\r"), 150, 0},
        {"w", false, false, Stx("?@\r"), 150, 0},
        {"\x05", false, false, Stx("?@\r"), 150, 0},
    };
    for (const auto& c : cases) {
        Indicator indicator;
        Session session;
        indicator.SettleLoad(150 * kFinePerCount);
        if (c.tared) {
            ASSERT_EQ(indicator.Tare(1s), Refusal::kNone);
        }
        if (c.moving) {
            indicator.SetLoad(4900ms, 150 * kFinePerCount + 200);
            indicator.SetLoad(4950ms, 150 * kFinePerCount);
        }
        SCOPED_TRACE(testing::Message()
                     << "command " << int(c.command[0]) << " tared " << c.tared << " moving " << c.moving);
        EXPECT_EQ(Toledo8217Command(c.command, indicator, session, 5s).reply, c.reply);
        const Reading after = indicator.Read(5s);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(after.tare, c.tareAfter);
    }
}

TEST(Toledo8217Test, TheEchoTestSendsBackEveryByteUntilF) {
    Indicator indicator;
    Session session;
    indicator.SettleLoad(150 * kFinePerCount);
    std::string sent;
    for (const char* command : {"E", "W", "\r", "Z", "\n", "e", "\x02", "F", "W", "F"}) {
        sent += Toledo8217Command(command, indicator, session, 5s).reply;
    }
    EXPECT_EQ(sent, Stx("E\r") + "W\rZ\ne\x02" + Stx("F\r") + Stx("001.50\r") + Stx("F\r"));
    EXPECT_EQ(indicator.Read(5s).gross, 150) << "Z inside the echo test is echoed, not done";
    EXPECT_FALSE(session.echo);
}

}  // namespace
}  // namespace quelt::scale
