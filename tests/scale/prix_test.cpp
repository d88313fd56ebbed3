#include "scale/prix.h"

#include <gtest/gtest.h>

#include "readings.h"
#include "scale/engine.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

TEST(PrixTest, WeightRepliesOfStates) {
    // The checkout reads five digits in grams of a kilogram display with three decimals, and takes
    // five letters in their place for a weight it may not charge for.
    const struct {
        const char* name;
        Reading reading;
        std::string reply;
    } cases[] = {
        {"1.250 kg", R(1250).In(Unit::kKg, 3, 1),
         "\x02"
         "01250\x03"},
        {"centre of zero", R(0).In(Unit::kKg, 3, 1),
         "\x02"
         "00000\x03"},
        {"net", R(2000).In(Unit::kKg, 3, 1).Tare(750),
         "\x02"
         "01250\x03"},
        {"lb, two decimals", R(1234),
         "\x02"
         "01234\x03"},
        {"motion", R(1250).In(Unit::kKg, 3, 1).Motion(), "\x02IIIII\x03"},
        {"negative net", R(500).In(Unit::kKg, 3, 1).Tare(750), "\x02NNNNN\x03"},
        {"negative gross in the zero band", R(-5).In(Unit::kKg, 3, 1), "\x02NNNNN\x03"},
        {"under zero", R(-21).In(Unit::kKg, 3, 1), "\x02NNNNN\x03"},
        {"under zero in motion", R(-21).In(Unit::kKg, 3, 1).Motion(), "\x02NNNNN\x03"},
        {"over capacity", R(50010), "\x02SSSSS\x03"},
        {"over capacity in motion", R(50010).Motion(), "\x02SSSSS\x03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrixWeightReply(c.reading), c.reply) << c.name;
    }
    // A scale of 150 kg by the gram: within capacity, but five digits carry 99.999 kg at most.
    for (const auto& [grams, reply] : {std::pair{99999,
                                                 "\x02"
                                                 "99999\x03"},
                                       std::pair{100000, "\x02SSSSS\x03"}}) {
        Reading large = R(grams).In(Unit::kG, 0, 1);
        large.capacity = 150000;
        large.overCapacity = false;
        EXPECT_EQ(PrixWeightReply(large), reply) << grams;
    }
}

TEST(PrixTest, OnlyEnqIsAnsweredAndNothingElseChangesTheScale) {
    // Through the engine, byte by byte: ENQ gets the weight, every other byte silence, and none of
    // them zeroes or tares (the checkout port has no such commands).
    EngineConfig config;
    config.protocol = Protocol::kPrix;
    config.indicator = IndicatorConfig{Unit::kKg, 3, 1, 15000};
    config.initialMicros = 1'250'000;
    ScaleEngine engine(config);
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::string reply = engine.Advance(Millis{1000 + byte}, std::string(1, c)).send;
        EXPECT_EQ(reply, c == '\x05' ? std::string("\x02"
                                                   "01250\x03")
                                     : std::string())
            << byte;
    }
    EXPECT_EQ(engine.Advance(2000ms, "\x05").send,
              "\x02"
              "01250\x03");
}

TEST(PrixTest, RefusesWhatIsNotEnq) {
    Indicator indicator;
    indicator.SettleLoad(150 * kFinePerCount);
    EXPECT_FALSE(PrixCommand("\x05", indicator, 1s).refused);
    for (const char* command : {"W", "P", "T", "Z", "\x04"}) {
        const Response response = PrixCommand(command, indicator, 1s);
        EXPECT_TRUE(response.refused) << command;
        EXPECT_EQ(response.reply, "") << command;
    }
    EXPECT_EQ(indicator.Read(1s).gross, 150);
    EXPECT_FALSE(indicator.Read(1s).netMode);
}

}  // namespace
}  // namespace quelt::scale
