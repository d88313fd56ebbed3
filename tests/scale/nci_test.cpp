#include "scale/nci.h"

#include <gtest/gtest.h>

#include "readings.h"
#include "scale/engine.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

TEST(NciTest, WeightRepliesOfStates) {
    // Status bytes: '0' + motion 1 + at zero 2; 'p' (byte follows) + under 1 + over 2; '0' + net 4.
    const struct {
        const char* name;
        Reading reading;
        std::string reply;
    } cases[] = {
        {"stable gross", R(1234), "\n012.34lb\r\n0p0\r\x03"},
        {"motion", R(1234).Motion(), "\n1p0\r\x03"},
        {"net", R(2000).Tare(500), "\n015.00lb\r\n0p4\r\x03"},
        {"negative", R(-10), "\n0q0\r\x03"},
        {"centre of zero", R(0), "\n000.00lb\r\n2p0\r\x03"},
        {"over capacity", R(50010), "\n0r0\r\x03"},
        {"under zero", R(-21), "\n0q0\r\x03"},
        {"kg, one decimal", R(125).In(Unit::kKg, 1, 5), "\n0012.5kg\r\n0p0\r\x03"},
        {"g, no decimals", R(1234).In(Unit::kG, 0, 2), "\n01234g\r\n0p0\r\x03"},
        {"oz, three decimals", R(1234).In(Unit::kOz, 3, 1), "\n01.234oz\r\n0p0\r\x03"},
        {"four decimals", R(1234).In(Unit::kKg, 4, 1), "\n0.1234kg\r\n0p0\r\x03"},
        {"not zeroed since power-up", R(1234).NotZeroed(), "\n012.34lb\r\n0p8\r\x03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NciWeightReply(c.reading), c.reply) << c.name;
    }
}

TEST(NciTest, CommandsAndReplies) {
    const struct {
        const char* command;
        bool moving;
        std::string reply;
        std::int64_t grossAfter;
        std::int64_t tareAfter;
    } cases[] = {
        {"W", false, "\n001.50lb\r\n0p0\r\x03", 150, 0},
        {"S", false, "\n0p0\r\x03", 150, 0},
        {"S", true, "\n1p0\r\x03", 150, 0},
        {"Z", false, "\n2p0\r\x03", 0, 0},
        {"Z", true, "\n1p0\r\x03", 150, 0},     // refused: still in motion, not at zero
        {"T", false, "\n0p4\r\x03", 150, 150},  // at zero follows the gross, not the net
        {"T", true, "\n1p0\r\x03", 150, 0},
        {"X", false, "\n?\r\x03", 150, 0},
        {"w", false, "\n?\r\x03", 150, 0},
    };
    for (const auto& c : cases) {
        Indicator indicator;
        if (c.moving) {
            indicator.SetLoad(4900ms, 150 * kFinePerCount);
        } else {
            indicator.SettleLoad(150 * kFinePerCount);
        }
        const Response response = NciCommand(c.command, indicator, 5s);
        const Reading after = indicator.Read(5s);
        SCOPED_TRACE(testing::Message() << c.command << " moving " << c.moving);
        EXPECT_EQ(response.reply, c.reply);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(after.tare, c.tareAfter);
    }
}

TEST(NciTest, UpperCaseUnitsChangeOnlyTheUnitsLetters) {
    const struct {
        Reading reading;
        std::string reply;
    } cases[] = {
        {R(125), "\n001.25LB\r\n0p0\r\x03"},
        {R(1250).In(Unit::kKg, 3, 1), "\n01.250KG\r\n0p0\r\x03"},
        {R(1234).In(Unit::kG, 0, 2), "\n01234G\r\n0p0\r\x03"},
        {R(1234).In(Unit::kOz, 3, 1), "\n01.234OZ\r\n0p0\r\x03"},
        {R(1234).Motion(), "\n1p0\r\x03"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NciWeightReply(c.reading, true), c.reply);
    }
}

TEST(NciTest, HighResolutionUnitsAndRawCounts) {
    const struct {
        const char* command;
        bool upper;
        IndicatorConfig config;
        std::int64_t fineLoad;  // hundredths of a count, stable
        bool zeroFirst;         // zero taken at 0.40 lb before the load is placed
        std::string reply;
    } cases[] = {
        {"H", false, {}, 12530, false, "\n001.253lb\r\n0p0\r\x03"},
        {"H", true, {}, 12530, false, "\n001.253LB\r\n0p0\r\x03"},
        {"H", false, {Unit::kG, 0, 1, 5000}, 123450, false, "\n01234.5g\r\n0p0\r\x03"},
        {"H", false, {}, -30, false, "\n0q0\r\x03"},  // below zero at the finer digit
        {"H", false, {}, 5100000, false, "\n0r0\r\x03"},
        {"U", false, {}, 12530, false, "\nlb\r\n0p0\r\x03"},
        {"U", true, {Unit::kKg, 3, 1, 60000}, 0, false, "\nKG\r\n2p0\r\x03"},
        {"M", false, {}, 12530, false, "\n0001253\r\n0p0\r\x03"},
        {"M", false, {}, 12530, true, "\n0001253\r\n0p0\r\x03"},  // from the calibrated zero
        {"M", false, {}, -5000, false, "\n0000000\r\n0q0\r\x03"},
        {"M", false, {}, 5100000, false, "\n0510000\r\n0r0\r\x03"},  // in any state
    };
    for (const auto& c : cases) {
        Indicator indicator(c.config);
        if (c.zeroFirst) {
            indicator.SettleLoad(40 * kFinePerCount);
            ASSERT_EQ(indicator.Zero(1s), Refusal::kNone);
        }
        indicator.SettleLoad(c.fineLoad);
        ProtocolOptions options;
        options.nciUpperCaseUnits = c.upper;
        EXPECT_EQ(NciCommand(c.command, indicator, 5s, options).reply, c.reply)
            << c.command << " upper " << c.upper << " load " << c.fineLoad;
    }
}

TEST(NciTest, EveryByteThatIsNoCommandGetsTheBadCommandReply) {
    // Through the engine, as bytes arrive: only CR and LF (the commands' terminators) are silent.
    EngineConfig config;
    config.protocol = Protocol::kNci;
    ScaleEngine engine(config);
    const std::string known = "WSZTHUM";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const std::string reply = engine.Advance(Millis{1000 + byte}, std::string(1, c)).send;
        if (c == '\r' || c == '\n') {
            EXPECT_EQ(reply, "") << byte;
        } else if (known.find(c) == std::string::npos) {
            EXPECT_EQ(reply, "\n?\r\x03") << byte;
        } else {
            EXPECT_EQ(reply.back(), '\x03') << byte;
            EXPECT_NE(reply, "\n?\r\x03") << byte;
        }
    }
}

}  // namespace
}  // namespace quelt::scale
