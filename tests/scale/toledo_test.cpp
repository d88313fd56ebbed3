#include "scale/toledo.h"

#include <gtest/gtest.h>

#include "readings.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

struct FrameCase {
    const char* name;
    Reading reading;
    bool print;
    std::string frame;  // with the checksum byte
};

TEST(ToledoTest, FramesOfStates) {
    const FrameCase cases[] = {
        {"stable gross", R(1234), false, "\x02,  001234000000\r;"},
        {"motion", R(1234).Motion(), false, "\x02,( 001234000000\r3"},
        {"net", R(2000).Tare(500), false, "\x02,! 001500000500\r9"},
        {"negative", R(-10), false, "\x02,\" 000010000000\rB"},
        {"centre of zero", R(0), false, "\x02,  000000000000\rE"},
        {"over capacity", R(50010), false, "\x02,$ 050010000000\r;"},
        {"under zero", R(-21), false, "\x02,& 000021000000\r<"},
        {"kg, one decimal, increment 5", R(125).In(Unit::kKg, 1, 5), false, "\x02;0 000125000000\r\x1e"},
        {"g, no decimals, increment 2", R(1234).In(Unit::kG, 0, 2), false,
         "\x02"
         "2 !001234000000\r4"},
        {"oz, three decimals", R(1234).In(Unit::kOz, 3, 1), false, "\x02-  001234000000\r:"},
        {"four decimals", R(1234).In(Unit::kLb, 4, 1), false, "\x02.  001234000000\r9"},
        {"print request", R(1234), true, "\x02, (001234000000\r3"},
        {"not zeroed since power-up", R(1234).NotZeroed(), false, "\x02,` 001234000000\r{"},
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(ToledoFrame(c.reading, c.print, true), c.frame) << c.name;
        EXPECT_EQ(ToledoFrame(c.reading, c.print, false), c.frame.substr(0, 17)) << c.name;
    }
}

TEST(ToledoTest, WeightsBeyondSixDigitsShowAllNines) {
    EXPECT_EQ(ToledoFrame(R(1234567).In(Unit::kLb, 0, 1), false, false).substr(4, 6), "999999");
}

// The documented bit table, read back from the bytes of a frame.
struct Decoded {
    int decimals = -1;
    int increment = 0;
    bool net, negative, outOfRange, motion, kg, notZeroed, grams, print;
    bool fixedBitsRight;
};

Decoded Decode(char a, char b, char c) {
    const auto bit = [](char byte, int n) { return ((static_cast<unsigned char>(byte) >> n) & 1) != 0; };
    Decoded d{};
    const int position = (bit(a, 0) ? 1 : 0) | (bit(a, 1) ? 2 : 0) | (bit(a, 2) ? 4 : 0);
    // 0 = XXXX00, 1 = XXXXX0, 2 = XXXXXX, 3 = XXXXX.X ... 7 = X.XXXXX
    d.decimals = position >= 2 ? position - 2 : -1;
    const int size = (bit(a, 3) ? 1 : 0) | (bit(a, 4) ? 2 : 0);
    d.increment = size == 1 ? 1 : size == 2 ? 2 : size == 3 ? 5 : 0;
    d.net = bit(b, 0);
    d.negative = bit(b, 1);
    d.outOfRange = bit(b, 2);
    d.motion = bit(b, 3);
    d.kg = bit(b, 4);
    d.notZeroed = bit(b, 6);
    d.grams = bit(c, 0);
    d.print = bit(c, 3);
    d.fixedBitsRight = bit(a, 5) && !bit(a, 6) && bit(b, 5) && bit(c, 5) && !bit(c, 1) && !bit(c, 2) &&
                       !bit(c, 4) && !bit(c, 6) && !bit(a, 7) && !bit(b, 7) && !bit(c, 7);
    return d;
}

TEST(ToledoTest, StatusOfAStableGrossWeightInPoundsDecodesToExactlyThatState) {
    Indicator indicator;  // lb, two decimals, increment 1
    indicator.SettleLoad(1234 * kFinePerCount);
    const std::string frame = ToledoFrame(indicator.Read(5s), false, true);
    const Decoded d = Decode(frame[1], frame[2], frame[3]);
    EXPECT_EQ(d.decimals, 2);
    EXPECT_EQ(d.increment, 1);
    EXPECT_FALSE(d.net);
    EXPECT_FALSE(d.negative);
    EXPECT_FALSE(d.outOfRange);
    EXPECT_FALSE(d.motion);
    EXPECT_FALSE(d.kg);
    EXPECT_FALSE(d.grams);
    EXPECT_FALSE(d.notZeroed);
    EXPECT_FALSE(d.print);
    EXPECT_TRUE(d.fixedBitsRight);
    EXPECT_EQ(frame.substr(4, 6), "001234");
    EXPECT_EQ(frame.substr(10, 6), "000000");
    // The checksum makes the 7-bit sum of the whole frame zero.
    unsigned sum = 0;
    for (char byte : frame) {
        sum += static_cast<unsigned char>(byte) & 0x7Fu;
    }
    EXPECT_EQ(sum & 0x7Fu, 0u);
}

TEST(ToledoTest, StatusBitsFollowTheState) {
    const Decoded d = Decode(ToledoStatusA(R(-30).Tare(0).Motion().In(Unit::kKg, 3, 2)),
                             ToledoStatusB(R(-30).Motion().In(Unit::kKg, 3, 2)),
                             ToledoStatusC(R(-30).In(Unit::kKg, 3, 2), true));
    EXPECT_EQ(d.decimals, 3);
    EXPECT_EQ(d.increment, 2);
    EXPECT_TRUE(d.negative);
    EXPECT_TRUE(d.motion);
    EXPECT_TRUE(d.kg);
    EXPECT_TRUE(d.print);
    EXPECT_FALSE(d.outOfRange);  // -30 with increment 2 is not below -20 increments
    EXPECT_TRUE(d.fixedBitsRight);
}

struct CommandCase {
    const char* command;
    bool continuous;
    std::string reply;
    bool printNext;
    std::int64_t grossAfter;
    std::int64_t tareAfter;
};

TEST(ToledoTest, CommandsOnAStableScale) {
    // 1.00 lb on the platform, tare 0.40 held.
    const CommandCase cases[] = {
        {"P", false, "\x02,! 000060000040\r:", false, 100, 40},
        {"P", true, "", true, 100, 40},
        {"T", false, "", false, 100, 100},
        {"Z", false, "", false, 0, 40},
        {"C", false, "", false, 100, 0},
        {"X", false, "", false, 100, 40},
    };
    for (const CommandCase& c : cases) {
        Indicator indicator;
        indicator.SettleLoad(40 * kFinePerCount);
        indicator.Tare(1s);
        indicator.SettleLoad(100 * kFinePerCount);
        const Response response = ToledoCommand(c.command, indicator, 5s, c.continuous, ProtocolOptions{});
        const Reading after = indicator.Read(5s);
        SCOPED_TRACE(c.command);
        EXPECT_EQ(response.reply, c.reply);
        EXPECT_EQ(response.printNext, c.printNext);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(after.tare, c.tareAfter);
    }
}

TEST(ToledoTest, TareAndZeroAreRefusedInMotion) {
    Indicator indicator;
    indicator.SetLoad(1s, 100 * kFinePerCount);
    ToledoCommand("T", indicator, 1100ms, false, {});
    ToledoCommand("Z", indicator, 1100ms, false, {});
    const Reading r = indicator.Read(1100ms);
    EXPECT_EQ(r.tare, 0);
    EXPECT_EQ(r.gross, 100);
}

}  // namespace
}  // namespace quelt::scale
