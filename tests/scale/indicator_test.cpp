#include "scale/indicator.h"

#include <gtest/gtest.h>

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kFine = kFinePerCount;

IndicatorConfig Config(int decimals, int increment, std::int64_t capacity) {
    IndicatorConfig c;
    c.decimals = decimals;
    c.increment = increment;
    c.capacity = capacity;
    return c;
}

// A load that has been on the platform long enough to be stable.
Indicator Settled(IndicatorConfig config, std::int64_t fineLoad) {
    Indicator indicator(config);
    indicator.SettleLoad(fineLoad);
    return indicator;
}

struct ShownCase {
    int increment;
    std::int64_t fineLoad;
    std::int64_t gross;
    bool centreOfZero;
    bool over;
    bool under;
};

TEST(IndicatorTest, RoundsToTheIncrementAndDerivesTheRangeFlags) {
    // Capacity 100.00: over above 100.00 + 9 increments, under below -20 increments.
    const ShownCase cases[] = {
        {1, 1234 * kFine + 49, 1234, false, false, false},
        {1, 1234 * kFine + 50, 1235, false, false, false},
        {2, 1233 * kFine, 1234, false, false, false},
        {2, 1232 * kFine + 99, 1232, false, false, false},
        {5, 1237 * kFine + 50, 1240, false, false, false},
        {5, -1237 * kFine - 50, -1240, false, false, true},
        {1, 25, 0, true, false, false},
        {1, -25, 0, true, false, false},
        {1, 26, 0, false, false, false},
        {5, 125, 0, true, false, false},
        {5, 126, 0, false, false, false},
        {1, 10009 * kFine, 10009, false, false, false},
        {1, 10010 * kFine, 10010, false, true, false},
        {5, 10045 * kFine, 10045, false, false, false},
        {5, 10050 * kFine, 10050, false, true, false},
        {1, -20 * kFine, -20, false, false, false},
        {1, -21 * kFine, -21, false, false, true},
        {2, -40 * kFine, -40, false, false, false},
        {2, -42 * kFine, -42, false, false, true},
    };
    for (const ShownCase& c : cases) {
        const Reading r = Settled(Config(2, c.increment, 10000), c.fineLoad).Read(10s);
        SCOPED_TRACE(testing::Message() << "increment " << c.increment << " load " << c.fineLoad);
        EXPECT_EQ(r.gross, c.gross);
        EXPECT_EQ(r.centreOfZero, c.centreOfZero);
        EXPECT_EQ(r.overCapacity, c.over);
        EXPECT_EQ(r.underZero, c.under);
        EXPECT_FALSE(r.motion);
    }
}

TEST(IndicatorTest, MotionLastsHalfASecondAfterTheWeightStopsMoving) {
    Indicator indicator(Config(2, 1, 10000));
    indicator.SetLoad(1000ms, 500 * kFine);
    EXPECT_TRUE(indicator.Read(1000ms).motion);
    EXPECT_TRUE(indicator.Read(1499ms).motion);
    EXPECT_FALSE(indicator.Read(1500ms).motion);
}

TEST(IndicatorTest, AMoveOfOneIncrementIsNotMotionButMoreIs) {
    Indicator indicator(Config(2, 2, 10000));
    indicator.SettleLoad(1000 * kFine);
    indicator.SetLoad(1s, 1002 * kFine);  // exactly one increment of 2
    EXPECT_FALSE(indicator.Read(1100ms).motion);
    indicator.SetLoad(1200ms, 1002 * kFine + 1);
    EXPECT_TRUE(indicator.Read(1300ms).motion);  // 1000.00 to 1002.01 within 0.5 s
    EXPECT_FALSE(indicator.Read(1700ms).motion);
}

TEST(IndicatorTest, ForcedMotionShowsWhateverTheWeight) {
    Indicator indicator = Settled(Config(2, 1, 10000), 0);
    indicator.SetForcedMotion(true);
    EXPECT_TRUE(indicator.Read(5s).motion);
    indicator.SetForcedMotion(false);
    EXPECT_FALSE(indicator.Read(5s).motion);
}

TEST(IndicatorTest, ZeroIsRefusedInMotionAndOutsideTwoPercentOfCapacity) {
    // Capacity 100.00: the zero range is +-2.00.
    Indicator indicator(Config(2, 1, 10000));
    indicator.SetLoad(1s, 150 * kFine);
    EXPECT_EQ(indicator.Zero(1200ms), Refusal::kMotion);
    EXPECT_EQ(indicator.Read(1200ms).gross, 150);
    EXPECT_EQ(indicator.Zero(2s), Refusal::kNone);
    EXPECT_EQ(indicator.Read(2s).gross, 0);

    indicator.SetLoad(3s, 201 * kFine);
    EXPECT_EQ(indicator.Zero(4s), Refusal::kAboveRange);
    EXPECT_EQ(indicator.Read(4s).gross, 51);
    indicator.SetLoad(5s, -201 * kFine);
    EXPECT_EQ(indicator.Zero(6s), Refusal::kBelowRange);
    indicator.SetLoad(7s, -200 * kFine);
    EXPECT_EQ(indicator.Zero(8s), Refusal::kNone);
    EXPECT_TRUE(indicator.Read(8s).centreOfZero);
}

TEST(IndicatorTest, ZeroEvenInMotionTakesTheMovingLoad) {
    Indicator indicator(Config(2, 1, 10000));
    indicator.SetLoad(1s, 100 * kFine);
    EXPECT_EQ(indicator.Zero(1100ms, true), Refusal::kNone);
    EXPECT_EQ(indicator.Read(1100ms).gross, 0);
}

TEST(IndicatorTest, TareHoldsTheGrossAndNetFollows) {
    Indicator indicator = Settled(Config(2, 5, 10000), 1003 * kFine);  // shows 10.05
    EXPECT_EQ(indicator.Tare(1s), Refusal::kNone);
    indicator.SetLoad(2s, 2501 * kFine);  // shows 25.00
    const Reading r = indicator.Read(3s);
    EXPECT_TRUE(r.netMode);
    EXPECT_EQ(r.gross, 2500);
    EXPECT_EQ(r.tare, 1005);
    EXPECT_EQ(r.net, 1495);
    EXPECT_EQ(r.displayed(), 1495);
    indicator.ClearTare();
    EXPECT_FALSE(indicator.Read(3s).netMode);
    EXPECT_EQ(indicator.Read(3s).displayed(), 2500);
}

TEST(IndicatorTest, TareIsRefusedInMotionOverCapacityAndOnANegativeGross) {
    Indicator indicator(Config(2, 1, 10000));
    indicator.SetLoad(1s, 500 * kFine);
    EXPECT_EQ(indicator.Tare(1200ms), Refusal::kMotion);
    EXPECT_FALSE(indicator.Read(1200ms).netMode);
    indicator.SettleLoad(10010 * kFine);
    EXPECT_EQ(indicator.Tare(2s), Refusal::kAboveRange);
    indicator.SettleLoad(-5 * kFine);
    EXPECT_EQ(indicator.Tare(3s), Refusal::kBelowRange);
    EXPECT_EQ(indicator.Read(3s).tare, 0);
}

TEST(IndicatorTest, PresetTareIsHeldWhateverLiesOnThePlatform) {
    Indicator indicator(Config(2, 5, 10000));
    indicator.SetLoad(1s, 500 * kFine);  // moving: a preset does not wait for stability
    EXPECT_EQ(indicator.PresetTare(252), Refusal::kNone);
    EXPECT_EQ(indicator.Read(1s).tare, 250);
    EXPECT_EQ(indicator.Read(1s).net, 250);
    EXPECT_EQ(indicator.PresetTare(-3), Refusal::kBelowRange);
    EXPECT_EQ(indicator.PresetTare(10005), Refusal::kAboveRange);
    EXPECT_EQ(indicator.Read(1s).tare, 250);
    EXPECT_EQ(indicator.PresetTare(10000), Refusal::kNone);
    EXPECT_EQ(indicator.PresetTare(0), Refusal::kNone);
    EXPECT_FALSE(indicator.Read(1s).netMode);
}

TEST(IndicatorTest, AHostsUnitConvertsWhatIsSentAndNotTheDisplay) {
    Indicator indicator;  // 500.00 lb by 0.01
    indicator.SettleLoad(1500 * kFine);
    indicator.Tare(1s);
    indicator.SettleLoad(2000 * kFine);
    indicator.SetHostUnit(Unit::kG);
    const Reading sent = indicator.Sent(1s);
    EXPECT_EQ(indicator.Read(1s).unit, Unit::kLb);
    EXPECT_EQ(sent.unit, Unit::kG);
    EXPECT_EQ(sent.decimals, 0);  // a gram is the finest step no finer than 0.01 lb needs
    EXPECT_EQ(sent.increment, 1);
    EXPECT_EQ(sent.gross, 9072);       // 20 lb = 9071.85 g
    EXPECT_EQ(sent.tare, 6804);        // 15 lb = 6803.89 g
    EXPECT_EQ(sent.net, 9072 - 6804);  // the difference of what is shown, as a display subtracts
    EXPECT_EQ(sent.capacity, 226796);  // 500 lb
    EXPECT_TRUE(sent.netMode);
    indicator.SetHostUnit(std::nullopt);
    EXPECT_EQ(indicator.Sent(1s).gross, 2000);
}

TEST(UnitsTest, ConversionsAreExactAndKeepTheResolution) {
    const struct {
        std::int64_t counts;
        Unit from;
        int decimals;
        Unit to;
        int toDecimals;
        std::int64_t converted;
    } cases[] = {
        {100, Unit::kLb, 2, Unit::kG, 0, 454},  // 453.59237 g
        {-100, Unit::kLb, 2, Unit::kG, 0, -454},   {1234, Unit::kKg, 3, Unit::kG, 0, 1234},
        {12345, Unit::kKg, 4, Unit::kG, 1, 12345}, {1234, Unit::kG, 0, Unit::kKg, 3, 1234},
        {1000, Unit::kG, 0, Unit::kLb, 3, 2205},  // 2.20462 lb
        {1600, Unit::kOz, 2, Unit::kG, 1, 4536},  // a pound of ounces
        {100, Unit::kLb, 2, Unit::kOz, 1, 160},    {5, Unit::kG, 0, Unit::kG, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.counts << " " << UnitName(c.from) << " to " << UnitName(c.to));
        EXPECT_EQ(DecimalsIn(c.from, c.decimals, c.to), c.toDecimals);
        EXPECT_EQ(ConvertCounts(c.counts, c.from, c.decimals, c.to, c.toDecimals), c.converted);
    }
    EXPECT_EQ(DecimalsIn(Unit::kG, 0, Unit::kKg), 3);
    EXPECT_EQ(DecimalsIn(Unit::kG, 2, Unit::kKg), 4);  // no more than an indicator shows
}

TEST(UnitsTest, WeightsAsText) {
    EXPECT_EQ(FormatCounts(-1234, 2), "-12.34");
    EXPECT_EQ(FormatCounts(5, 3), "0.005");
    EXPECT_EQ(FormatCounts(-5, 1), "-0.5");
    EXPECT_EQ(FormatCounts(7, 0), "7");
    EXPECT_EQ(ZeroPaddedCounts(140, 2, 5), "001.40");
    EXPECT_EQ(ZeroPaddedCounts(-1234567, 2, 5), "12345.67");
    EXPECT_EQ(CountsFromText("12.345", 2), 1234);  // half to even
    EXPECT_EQ(CountsFromText("-0.5", 1), -5);
    EXPECT_FALSE(CountsFromText("12,3", 2));
    EXPECT_EQ(FineFromMicros(12'345'678, 2), 123457);
    EXPECT_EQ(FineFromMicros(-12'345'650, 2), -123457);
    EXPECT_EQ(FineFromMicros(1'000'000, 4), 1'000'000);
    EXPECT_EQ(UnitFromName("oz"), Unit::kOz);
    EXPECT_FALSE(UnitFromName("LB"));
}

}  // namespace
}  // namespace quelt::scale
