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
