#include "scale/nci.h"

#include <gtest/gtest.h>

#include "readings.h"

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

}  // namespace
}  // namespace quelt::scale
