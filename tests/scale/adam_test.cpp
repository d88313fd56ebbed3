#include "scale/adam.h"

#include <gtest/gtest.h>

#include "readings.h"
#include "scale/engine.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

TEST(AdamTest, TheDisplaysLine) {
    // Sixteen characters and CR LF: the sign, the weight right-aligned in twelve, the unit in three.
    const struct {
        const char* name;
        Reading reading;
        std::string line;
    } cases[] = {
        {"1.250 kg", R(1250).In(Unit::kKg, 3, 1), "        1.250kg \r\n"},
        {"lb", R(1234), "        12.34lb \r\n"},
        {"grams: a space either side", R(12345).In(Unit::kG, 2, 1), "       123.45 g \r\n"},
        {"oz", R(500).In(Unit::kOz, 1, 5), "         50.0oz \r\n"},
        {"no decimals", R(7).In(Unit::kKg, 0, 1), "            7kg \r\n"},
        {"zero", R(0).In(Unit::kKg, 3, 1), "        0.000kg \r\n"},
        {"net", R(2000).Tare(750), "        12.50lb \r\n"},
        {"negative net: the sign first", R(500).Tare(750), "-        2.50lb \r\n"},
        {"negative within the zero band", R(-5), "-        0.05lb \r\n"},
        {"in motion, as the display shows it", R(1234).Motion(), "        12.34lb \r\n"},
        {"over capacity", R(50010), "         -OL-lb \r\n"},
        {"under zero", R(-21).In(Unit::kKg, 3, 1), "         -UL-kg \r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdamFrame(c.reading), c.line) << c.name;
        EXPECT_EQ(AdamFrame(c.reading).size(), 18u) << c.name;
    }
}

TEST(AdamTest, CommandsAndReplies) {
    const struct {
        const char* command;
        bool moving;
        bool tared;  // 0.50 lb of tare held before the command
        std::string reply;
        std::int64_t grossAfter;
        std::int64_t tareAfter;
        bool refused;
    } cases[] = {
        {"P", false, false, "         1.50lb \r\n", 150, 0, false},
        {"P", false, true, "         1.00lb \r\n", 150, 50, false},
        {"G", false, true, "         1.50lb \r\n", 150, 50, false},
        {"N", false, true, "         1.00lb \r\n", 150, 50, false},
        {"N", false, false, "         1.50lb \r\n", 150, 0, false},
        {"P", true, false, "", 150, 0, false},  // printed once stable: the host asks again
        {"G", true, false, "", 150, 0, false},
        {"P", true, false, "         -OL-lb \r\n", 5100000, 0, false},  // nothing to wait for
        {"P", true, false, "         -UL-lb \r\n", -5000, 0, false},
        {"Z", false, false, "", 0, 0, false},
        {"Z", true, false, "", 150, 0, true},
        {"T", false, false, "", 150, 150, false},
        {"T", true, false, "", 150, 0, true},
        {"T", false, true, "", 150, 150, false},  // a new tare in place of the old
        {"X", false, false, "", 150, 0, true},
        {"p", false, false, "", 150, 0, true},  // upper case only
        {"PT", false, false, "", 150, 0, true},
        {"T0.75", false, false, "", 150, 75, false},  // a preset tare, typed in
        {"T0.75", true, false, "", 150, 75, false},   // in motion too: nothing is weighed
        {"T0", false, true, "", 150, 0, false},       // a preset of zero clears the tare
        {"T-1", false, false, "", 150, 0, true},
        {"T600", false, false, "", 150, 0, true},  // above capacity
        {"Tx", false, false, "", 150, 0, true},
    };
    for (const auto& c : cases) {
        Indicator indicator;
        if (c.tared) {
            indicator.SettleLoad(50 * kFinePerCount);
            ASSERT_EQ(indicator.Tare(1s), Refusal::kNone);
        }
        if (c.moving) {
            indicator.SetLoad(4900ms, c.grossAfter * kFinePerCount);
        } else {
            indicator.SettleLoad(150 * kFinePerCount);
        }
        const Response response = AdamCommand(c.command, indicator, 5s);
        const Reading after = indicator.Read(5s);
        SCOPED_TRACE(testing::Message() << c.command << " moving " << c.moving << " tared " << c.tared);
        EXPECT_EQ(response.reply, c.reply);
        EXPECT_EQ(response.refused, c.refused);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(after.tare, c.tareAfter);
    }
}

TEST(AdamTest, CommandsEndWithCrLfEitherOrBothAndOthersGetSilence) {
    EngineConfig config;
    config.protocol = Protocol::kAdam;
    config.indicator = IndicatorConfig{Unit::kKg, 3, 1, 15000};
    config.initialMicros = 1'250'000;
    ScaleEngine engine(config);
    const std::string line = "        1.250kg \r\n";
    EXPECT_EQ(engine.Advance(1000ms, "P\r\n").send, line);
    EXPECT_EQ(engine.Advance(1100ms, "P\r").send, line);
    EXPECT_EQ(engine.Advance(1200ms, "\nP").send, "");  // not ended yet
    EXPECT_EQ(engine.Advance(1300ms, "\n").send, line);
    EXPECT_EQ(engine.Advance(1400ms, "W\r\nSI\r\n\x05\r\n").send, "");
    EXPECT_EQ(engine.Advance(1500ms, "T\r\n").send, "");
    EXPECT_EQ(engine.Advance(1600ms, "P\r\n").send, "        0.000kg \r\n");
    EXPECT_EQ(engine.Advance(1700ms, "G\r\n").send, line);
}

}  // namespace
}  // namespace quelt::scale
