#include "encoding/weight_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quelt {
namespace {

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

struct CounterCase {
    std::int32_t before;
    std::string step;
    std::int32_t after;
    std::string spaces;
    std::string zeros;
};

TEST(UpdateWeight, CounterStepsInBothIncrementingModes) {
    const std::vector<CounterCase> cases = {
        {0, "1", 1, "     1", "000001"},
        {1, "1", 2, "     2", "000002"},
        {0, "250", 250, "   250", "000250"},
        {0, "-5", -5, "    -5", "0000-5"},
        {0, "0", 0, "     0", "000000"},
        {999998, "1", 999999, "999999", "999999"},
        {999999, "1", 0, "     0", "000000"},
        {999995, "7", 0, "     0", "000000"},
        {-99998, "-1", -99999, "-99999", "-99999"},
        {-99999, "-1", 0, "     0", "000000"},
        {-5, "1000000", 999995, "999995", "999995"},
        {0, "1000000", 0, "     0", "000000"},
        {0, "-100000", 0, "     0", "000000"},
        {0, "-99999", -99999, "-99999", "-99999"},
        {-1234, "0", -1234, " -1234", "0-1234"},
    };
    for (const CounterCase& c : cases) {
        for (const WeightMode mode : {WeightMode::Spaces, WeightMode::Zeros}) {
            const bool zeros = mode == WeightMode::Zeros;
            WeightInput in;
            in.mode = mode;
            in.stepText = c.step;
            in.weightText = "typed";
            in.incWeight = c.before;
            const WeightResult r = UpdateWeight(in);
            const std::string where =
                std::to_string(c.before) + " + " + c.step + (zeros ? " zeros" : " spaces");
            EXPECT_EQ(r.incWeight, c.after) << where;
            EXPECT_EQ(r.streamWeight, zeros ? c.zeros : c.spaces) << where;
            EXPECT_EQ(r.incAmount, std::stoi(c.step)) << where;
            EXPECT_TRUE(r.stepValid) << where;
            EXPECT_TRUE(r.writesWeightField) << where;
        }
    }
}

TEST(IncrementWeight, SumsBeyondThe32BitRangeRestartAtZero) {
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases = {
        {999999, kI32Max}, {1, kI32Max}, {-99999, kI32Min}, {-1, kI32Min}, {0, kI32Max}, {0, kI32Min}};
    for (const auto& [weight, step] : cases) {
        const Increment next = IncrementWeight(weight, step);
        EXPECT_EQ(next.incWeight, 0) << weight << " + " << step;
        EXPECT_EQ(next.streamWeight, "     0") << weight << " + " << step;
    }
    // A huge step of the other sign can still land in range.
    EXPECT_EQ(IncrementWeight(kI32Max, -kI32Max + 5).incWeight, 5);
}

TEST(UpdateWeight, StandardTakesTheTypedTextAndLeavesTheCounter) {
    for (const std::string& typed : {std::string("123456"), std::string(""), std::string(" <STX> \xff", 9)}) {
        WeightInput in;
        in.mode = WeightMode::Standard;
        in.stepText = "40";
        in.weightText = typed;
        in.incWeight = 17;
        const WeightResult r = UpdateWeight(in);
        EXPECT_EQ(r.streamWeight, typed);
        EXPECT_EQ(r.incWeight, 17);
        EXPECT_FALSE(r.writesWeightField);
        // The step is read in the Standard mode too.
        EXPECT_EQ(r.incAmount, 40);
        EXPECT_TRUE(r.stepValid);
    }
}

struct StepCase {
    std::string text;
    bool valid;
    std::int32_t amount;  // with 9 as the last good step
};

TEST(UpdateWeight, StepTextWithoutANumberKeepsTheLastGoodStep) {
    const std::vector<StepCase> cases = {
        {".5", true, 0},   {"1.5", true, 2},         {"2.5", true, 2},
        {"-3", true, -3},  {" 7 ", true, 7},         {"2147483647", true, kI32Max},
        {"abc", false, 9}, {"", false, 9},           {"99999999999", false, 9},
        {"1e3", false, 9}, {"2147483648", false, 9},
    };
    for (const StepCase& c : cases) {
        WeightInput in;
        in.mode = WeightMode::Spaces;
        in.stepText = c.text;
        in.incWeight = 100;
        in.incAmount = 9;
        const WeightResult r = UpdateWeight(in);
        EXPECT_EQ(r.stepValid, c.valid) << "\"" << c.text << "\"";
        EXPECT_EQ(r.incAmount, c.amount) << "\"" << c.text << "\"";
        // The counter moves by whichever step is in force.
        const std::int64_t sum = 100 + std::int64_t{c.amount};
        EXPECT_EQ(r.incWeight, sum > 999999 ? 0 : sum) << "\"" << c.text << "\"";
    }
}

TEST(UpdateWeight, CounterCountsFromStartUpAndCarriesAcrossModes) {
    WeightInput in;
    in.mode = WeightMode::Spaces;
    in.stepText = "1";
    std::vector<std::string> sent;
    for (int tick = 0; tick < 3; ++tick) {
        const WeightResult r = UpdateWeight(in);
        in.incWeight = r.incWeight;
        in.incAmount = r.incAmount;
        sent.push_back(r.streamWeight);
        in.mode = tick == 0 ? WeightMode::Zeros : WeightMode::Spaces;
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"     1", "000002", "     3"}));
}

}  // namespace
}  // namespace quelt
