#include "scale/sics.h"

#include <gtest/gtest.h>

#include "readings.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

TEST(SicsTest, WeightRepliesOfStates) {
    const struct {
        const char* name;
        Reading reading;
        std::string reply;
    } cases[] = {
        {"stable gross", R(10000).In(Unit::kG, 2, 1), "S S     100.00 g\r\n"},
        {"motion", R(1234).Motion(), "S D      12.34 lb\r\n"},
        {"net", R(2000).Tare(500), "S S      15.00 lb\r\n"},
        {"negative", R(-10), "S S      -0.10 lb\r\n"},
        {"centre of zero", R(0), "S S       0.00 lb\r\n"},
        {"over capacity", R(50010), "S +\r\n"},
        {"under zero", R(-21), "S -\r\n"},
        {"kg, one decimal", R(125).In(Unit::kKg, 1, 5), "S S       12.5 kg\r\n"},
        {"no decimals", R(1234).In(Unit::kG, 0, 2), "S S       1234 g\r\n"},
        {"oz, three decimals", R(1234).In(Unit::kOz, 3, 1), "S S      1.234 oz\r\n"},
        {"four decimals", R(1234).In(Unit::kKg, 4, 1), "S S     0.1234 kg\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SicsWeightReply(c.reading), c.reply) << c.name;
    }
}

TEST(SicsTest, CommandsAndReplies) {
    // 1.50 lb on the platform (inside the zero range of 10.00), or 15.00 lb (outside it).
    const struct {
        const char* command;
        std::int64_t load;
        bool moving;
        std::string reply;
        std::int64_t grossAfter;
        std::int64_t tareAfter;
        Repeat repeat;
        bool waitStable;
    } cases[] = {
        {"S", 150, false, "S S       1.50 lb\r\n", 150, 0, Repeat::kStop, false},
        {"S", 150, true, "", 150, 0, Repeat::kStop, true},
        {"SI", 150, true, "S D       1.50 lb\r\n", 150, 0, Repeat::kStop, false},
        {"SIR", 150, false, "", 150, 0, Repeat::kStart, false},
        {"Z", 150, false, "Z A\r\n", 0, 0, Repeat::kStop, false},
        {"Z", 150, true, "Z I\r\n", 150, 0, Repeat::kStop, false},
        {"Z", 1500, false, "Z +\r\n", 1500, 0, Repeat::kStop, false},
        {"Z", -1500, false, "Z -\r\n", -1500, 0, Repeat::kStop, false},
        {"ZI", 150, true, "ZI D\r\n", 0, 0, Repeat::kStop, false},
        {"ZI", 150, false, "ZI S\r\n", 0, 0, Repeat::kStop, false},
        {"T", 1500, false, "T S      15.00 lb\r\n", 1500, 1500, Repeat::kStop, false},
        {"T", 1500, true, "T I\r\n", 1500, 0, Repeat::kStop, false},
        {"T", -10, false, "T -\r\n", -10, 0, Repeat::kStop, false},
        {"TI", 1500, true, "TI D      15.00 lb\r\n", 1500, 1500, Repeat::kStop, false},
        {"TA", 1500, false, "TA A       0.00 lb\r\n", 1500, 0, Repeat::kStop, false},
        {"TAC", 1500, false, "TAC A\r\n", 1500, 0, Repeat::kStop, false},
        {"@", 1500, false, "I4 A \"0123456789\"\r\n", 1500, 0, Repeat::kStop, false},
        {"I4", 1500, false, "I4 A \"0123456789\"\r\n", 1500, 0, Repeat::kStop, false},
        {"XYZ", 1500, false, "ES\r\n", 1500, 0, Repeat::kStop, false},
        {"s", 1500, false, "ES\r\n", 1500, 0, Repeat::kStop, false},
    };
    for (const auto& c : cases) {
        Indicator indicator;
        if (c.moving) {
            indicator.SetLoad(4900ms, c.load * kFinePerCount);
        } else {
            indicator.SettleLoad(c.load * kFinePerCount);
        }
        const Response response = SicsCommand(c.command, indicator, 5s, ProtocolOptions{});
        const Reading after = indicator.Read(5s);
        SCOPED_TRACE(testing::Message() << c.command << " load " << c.load << " moving " << c.moving);
        EXPECT_EQ(response.reply, c.reply);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(after.tare, c.tareAfter);
        EXPECT_EQ(response.repeat, c.repeat);
        EXPECT_EQ(response.waitStable, c.waitStable);
    }
}

TEST(SicsTest, IdentificationDisplayAndParameters) {
    // 15.00 lb on the platform, stable; each command on a fresh indicator.
    const struct {
        const char* command;
        std::string reply;
        bool refused;
    } cases[] = {
        {"I1", "I1 A \"01\" \"2.20\" \"2.20\" \"\" \"\"\r\n", false},
        {"I2", "I2 A \"QUELT 500.00 lb\"\r\n", false},
        {"I3", "I3 A \"1.00 0.0.0.0.0\"\r\n", false},
        {"I5", "I5 A \"00000000A\"\r\n", false},
        {"I10", "I10 A \"QUELT\"\r\n", false},
        {"I11", "I11 A \"QUELT\"\r\n", false},
        {"D \"Hello world\"", "D A\r\n", false},
        {"D \"\"", "D A\r\n", false},
        {"D Hello", "D L\r\n", true},
        {"DW", "DW A\r\n", false},
        {"C", "C B\r\nC A\r\n", false},
        {"SC", "S S      15.00 lb\r\n", false},
        {"SC 2500", "S S      15.00 lb\r\n", false},
        {"SC 60001", "S L\r\n", true},
        {"SC soon", "S L\r\n", true},
        {"SC 1 2", "S L\r\n", true},
        {"ZC 2500", "ZC +\r\n", true},  // 15 lb is beyond the zero range
        {"ZC", "ZC L\r\n", true},
        {"TC 2500", "TC S      15.00 lb\r\n", false},
        {"TC 0", "TC S      15.00 lb\r\n", false},
        {"TC 70000", "TC L\r\n", true},
        {"SR 1 kg", "S L\r\n", true},
        {"SR 1", "S L\r\n", true},
        {"TA 2.5 lb", "TA A       2.50 lb\r\n", false},
        {"TA 2.5 kg", "TA L\r\n", true},
        {"TA -1 lb", "TA L\r\n", true},
        {"TA 500.01 lb", "TA L\r\n", true},
        {"TA 2.5", "TA L\r\n", true},
        {"M21", "M21 B 0 7\r\nM21 A 1 7\r\n", false},
        {"M21 0 0", "M21 A\r\n", false},
        {"M21 0 3", "M21 L\r\n", true},  // milligrams: a unit this balance does not have
        {"M21 1 0", "M21 L\r\n", true},  // the display keeps --unit
        {"M21 1 7", "M21 A\r\n", false},
        {"M21 0", "M21 L\r\n", true},
        {"S 1", "ES\r\n", true},  // a command that takes no parameter
        {"I0 0", "ES\r\n", true},
        {"M22", "ES\r\n", true},
    };
    for (const auto& c : cases) {
        Indicator indicator;
        indicator.SettleLoad(1500 * kFinePerCount);
        const Response response = SicsCommand(c.command, indicator, 5s, ProtocolOptions{});
        EXPECT_EQ(response.reply, c.reply) << c.command;
        EXPECT_EQ(response.refused, c.refused) << c.command;
        EXPECT_EQ(response.repeat, Repeat::kStop) << c.command;
    }
}

TEST(SicsTest, CommandsListTheirLevelsAndTheLastEndsTheList) {
    Indicator indicator;
    const std::string reply = SicsCommand("I0", indicator, 1s, {}).reply;
    const std::string expected =
        "I0 B 0 \"I0\"\r\nI0 B 0 \"I1\"\r\nI0 B 0 \"I2\"\r\nI0 B 0 \"I3\"\r\nI0 B 0 \"I4\"\r\nI0 B 0 "
        "\"I5\"\r\n"
        "I0 B 0 \"S\"\r\nI0 B 0 \"SI\"\r\nI0 B 0 \"SIR\"\r\nI0 B 0 \"Z\"\r\nI0 B 0 \"ZI\"\r\nI0 B 0 \"@\"\r\n"
        "I0 B 1 \"C\"\r\nI0 B 1 \"D\"\r\nI0 B 1 \"DW\"\r\nI0 B 1 \"SC\"\r\nI0 B 1 \"SR\"\r\nI0 B 1 "
        "\"T\"\r\nI0 B 1 \"TC\"\r\n"
        "I0 B 1 \"TA\"\r\nI0 B 1 \"TAC\"\r\nI0 B 1 \"TI\"\r\nI0 B 1 \"ZC\"\r\nI0 B 2 \"I10\"\r\nI0 B 2 "
        "\"I11\"\r\n"
        "I0 A 2 \"M21\"\r\n";
    EXPECT_EQ(reply, expected);
    // Every command listed is answered as itself, never with ES.
    for (std::size_t start = 0; start < reply.size();) {
        const std::size_t open = reply.find('"', start);
        const std::size_t close = reply.find('"', open + 1);
        const std::string name = reply.substr(open + 1, close - open - 1);
        EXPECT_NE(SicsCommand(name, indicator, 1s, {}).reply, "ES\r\n") << name;
        start = reply.find('\n', close) + 1;
    }
}

TEST(SicsTest, TheHostUnitTakesEveryWeightReplyAndTheTare) {
    Indicator indicator;  // 500.00 lb by 0.01
    indicator.SettleLoad(1000 * kFinePerCount);
    ASSERT_EQ(SicsCommand("M21 0 0", indicator, 1s, {}).reply, "M21 A\r\n");
    EXPECT_EQ(SicsCommand("SI", indicator, 1s, {}).reply, "S S       4536 g\r\n");  // 10 lb
    EXPECT_EQ(SicsCommand("M21", indicator, 1s, {}).reply, "M21 B 0 0\r\nM21 A 1 7\r\n");
    EXPECT_EQ(SicsCommand("I2", indicator, 1s, {}).reply, "I2 A \"QUELT 226796 g\"\r\n");
    EXPECT_EQ(SicsCommand("T", indicator, 1s, {}).reply, "T S       4536 g\r\n");
    EXPECT_EQ(SicsCommand("TA", indicator, 1s, {}).reply, "TA A       4536 g\r\n");
    // A preset in grams is held in the display's unit, rounded to its count: 1000 g is 2.20 lb.
    EXPECT_EQ(SicsCommand("TA 1000 g", indicator, 1s, {}).reply, "TA A        998 g\r\n");
    EXPECT_EQ(indicator.Read(1s).tare, 220);
    EXPECT_EQ(SicsCommand("TA 1 lb", indicator, 1s, {}).reply, "TA L\r\n");
    EXPECT_EQ(SicsCommand("SI", indicator, 1s, {}).reply, "S S       3538 g\r\n");  // 7.80 lb
    // Kilograms, then back to the display's pounds.
    SicsCommand("M21 0 1", indicator, 1s, {});
    EXPECT_EQ(SicsCommand("SI", indicator, 1s, {}).reply, "S S      3.538 kg\r\n");
    SicsCommand("M21 0 7", indicator, 1s, {});
    EXPECT_EQ(SicsCommand("SI", indicator, 1s, {}).reply, "S S       7.80 lb\r\n");
    // The display and the window keep their unit throughout.
    EXPECT_EQ(indicator.Read(1s).unit, Unit::kLb);
}

TEST(SicsTest, WaitsAndWatchesAreAskedOfTheEngine) {
    Indicator indicator;
    indicator.SetLoad(900ms, 1500 * kFinePerCount);  // moving at 1 s
    const Response sc = SicsCommand("SC 2500", indicator, 1s, {});
    EXPECT_TRUE(sc.waitStable);
    EXPECT_TRUE(sc.weightAtTimeout);
    EXPECT_EQ(sc.waitFor, Millis{2500});
    EXPECT_EQ(sc.reply, "");
    const Response scDefault = SicsCommand("SC", indicator, 1s, {});
    EXPECT_TRUE(scDefault.waitStable);
    EXPECT_FALSE(scDefault.waitFor);
    EXPECT_EQ(SicsCommand("SC 0", indicator, 1s, {}).reply, "S D      15.00 lb\r\n");
    const Response s = SicsCommand("S", indicator, 1s, {});
    EXPECT_TRUE(s.waitStable);
    EXPECT_FALSE(s.weightAtTimeout);
    const Response zc = SicsCommand("ZC 800", indicator, 1s, {});
    EXPECT_TRUE(zc.waitStable);
    EXPECT_EQ(zc.waitFor, Millis{800});
    EXPECT_EQ(zc.whenStable, "ZC 0");
    EXPECT_EQ(zc.timeoutReply, "ZC I\r\n");
    EXPECT_EQ(SicsCommand("TC 0", indicator, 1s, {}).reply, "TC I\r\n");
    EXPECT_EQ(indicator.Read(1s).tare, 0);
    EXPECT_EQ(SicsCommand("SR", indicator, 1s, {}).watch, (ChangeWatch{30, 125}));
    EXPECT_EQ(SicsCommand("SR 0.50 lb", indicator, 1s, {}).watch, (ChangeWatch{50, 0}));
    EXPECT_EQ(SicsCommand("SR 0 lb", indicator, 1s, {}).watch, (ChangeWatch{1, 0}));
}

TEST(SicsTest, TareValueAndResetClearTheTare) {
    Indicator indicator;
    indicator.SettleLoad(1500 * kFinePerCount);
    SicsCommand("T", indicator, 1s, {});
    EXPECT_EQ(SicsCommand("TA", indicator, 1s, {}).reply, "TA A      15.00 lb\r\n");
    EXPECT_EQ(SicsCommand("SI", indicator, 1s, {}).reply, "S S       0.00 lb\r\n");
    const Response reset = SicsCommand("@", indicator, 1s, {});
    EXPECT_TRUE(reset.cancelWait);
    EXPECT_EQ(SicsCommand("SI", indicator, 1s, {}).reply, "S S      15.00 lb\r\n");
}

}  // namespace
}  // namespace quelt::scale
