// The weight a sender's streams carry while a script or control lines move it, and the words a
// sender's script may use.

#include "scale/send_weights.h"

#include <gtest/gtest.h>

#include <set>

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;

std::vector<TimedStep> SendScript(const char* text) {
    ScriptParse parsed = ParseScript(text, StepWords::kSend);
    EXPECT_FALSE(parsed.error) << parsed.error->Text();
    return parsed.steps;
}

Step SendStep(const char* text) {
    const StepParse parsed = ParseStep(text, 1, StepWords::kSend);
    EXPECT_FALSE(parsed.error) << parsed.error->Text();
    return parsed.step.value_or(Step{});
}

SendWeightConfig Config(std::string initial = "123456", std::optional<int> decimals = std::nullopt) {
    SendWeightConfig c;
    c.initialText = std::move(initial);
    c.decimals = decimals;
    return c;
}

TEST(SendWeightsTest, TheWeightFollowsARamp) {
    SendWeights weights(Config(), SendScript("0 weight 0\n1 ramp 12.34 over 2\n4 weight 5\n5 end\n"));
    const struct {
        Millis at;
        const char* text;
    } cases[] = {
        {0ms, "0.00"},    {999ms, "0.00"},   {1000ms, "0.00"},  {1500ms, "3.09"},  // 3.085, half away from 0
        {2000ms, "6.17"}, {2999ms, "12.33"}, {3000ms, "12.34"}, {3500ms, "12.34"},
        {4000ms, "5.00"}, {4999ms, "5.00"},
    };
    for (const auto& c : cases) {
        const SendWeight w = weights.At(c.at);
        EXPECT_EQ(w.text, c.text) << c.at.count();
        EXPECT_FALSE(w.ended);
    }
    EXPECT_TRUE(weights.At(5000ms).ended);
    EXPECT_TRUE(weights.At(9000ms).ended);
}

TEST(SendWeightsTest, DecimalPlacesFromTheNumbersOrTheOption) {
    const struct {
        const char* name;
        SendWeightConfig config;
        const char* script;
        std::vector<std::pair<Millis, const char*>> texts;
    } cases[] = {
        {"the most places in the script, from the start",
         Config(),
         "0 weight 5\n1 weight 2.5\n",
         {{0ms, "5.0"}, {1000ms, "2.5"}}},
        {"as written, trailing zeros too",
         Config(),
         "0 weight 5.10\n1 weight -7\n",
         {{0ms, "5.10"}, {1s, "-7.00"}}},
        {"three places by the option",
         Config("123456", 3),
         "0 weight 5\n1 weight 2.5\n",
         {{0ms, "5.000"}, {1s, "2.500"}}},
        {"none by the option: halves away from zero",
         Config("123456", 0),
         "0 weight 2.5\n1 weight -2.5\n2 weight 2.49\n",
         {{0ms, "3"}, {1s, "-3"}, {2s, "2"}}},
        {"a ramp through zero shows no minus",
         Config("123456", 0),
         "0 weight -1\n0 ramp 1 over 2\n",
         {{0ms, "-1"}, {1s, "0"}, {2s, "1"}}},
        {"the box's text until the first step", Config("12.5"), "1 weight 3\n", {{0ms, "12.5"}, {1s, "3.0"}}},
        {"a ramp from the box's number", Config("20"), "0 ramp 10 over 1\n", {{500ms, "15"}, {1s, "10"}}},
        {"a ramp from 0 when the box holds no number",
         Config("ABC"),
         "1 ramp 10 over 1\n",
         {{0ms, "ABC"}, {999ms, "ABC"}, {1500ms, "5"}}},
        {"six places at most", Config(), "0 weight 1.1234567\n", {{0ms, "1.123457"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendWeights weights(c.config, SendScript(c.script));
        for (const auto& [at, text] : c.texts) {
            EXPECT_EQ(weights.At(at).text, text) << at.count();
        }
    }
}

TEST(SendWeightsTest, NoiseStaysWithinItsAmplitudeAndFollowsTheSeed) {
    const auto draw = [](std::uint32_t seed) {
        SendWeightConfig config = Config();
        config.seed = seed;
        SendWeights weights(config, SendScript("0 weight 10.00\n0 noise 0.03\n2 noise 0\n"));
        std::vector<std::string> texts;
        for (int i = 0; i < 1000; ++i) {
            texts.push_back(weights.At(Millis{i}).text);
        }
        EXPECT_EQ(weights.At(2000ms).text, "10.00");  // noise 0 ends it
        return texts;
    };
    const std::vector<std::string> texts = draw(1);
    const std::set<std::string> seen(texts.begin(), texts.end());
    const std::set<std::string> all{"9.97", "9.98", "9.99", "10.00", "10.01", "10.02", "10.03"};
    EXPECT_EQ(seen, all);  // every count within the amplitude, and nothing else
    EXPECT_EQ(draw(1), texts);
    EXPECT_NE(draw(2), texts);
}

TEST(SendWeightsTest, ControlLinesMoveTheWeightFromWhenTheyCome) {
    SendWeights weights(Config("0"), SendScript("0 weight 1\n10 weight 2\n"));
    EXPECT_EQ(weights.At(1s).text, "1");
    weights.Control(SendStep("weight 7.125"), 2s);  // three places from here on
    EXPECT_EQ(weights.At(2s).text, "7.125");
    weights.Control(SendStep("ramp 8 over 1"), 3s);
    EXPECT_EQ(weights.At(3500ms).text, "7.563");  // 7.5625, half away from zero
    EXPECT_EQ(weights.At(10s).text, "2.000");     // the script goes on
    weights.Control(SendStep("end"), 11s);
    EXPECT_TRUE(weights.At(11s).ended);
}

TEST(SendWeightsTest, ASendersScriptRefusesTheScalesOwnWordsByLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 weight 1\n1 overload\n",
         "line 2: 'overload' is for quelt scale only; send takes weight, ramp, noise and end"},
        {"# faults\n\n2 fault hangup 2\n",
         "line 3: 'fault' is for quelt scale only; send takes weight, ramp, noise and end"},
        {"0 motion on\n", "line 1: 'motion' is for quelt scale only; send takes weight, ramp, noise and end"},
        {"0 wieght 1\n", "line 1: unknown word 'wieght'"},
        {"0 ramp 5 in 2\n", "line 1: expected 'ramp W over S'"},
    };
    for (const auto& c : cases) {
        const ScriptParse parsed = ParseScript(c.text, StepWords::kSend);
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(parsed.error->Text(), c.error);
        EXPECT_TRUE(parsed.steps.empty());
    }
    // The scale still takes them all; control lines are refused by the same rule.
    EXPECT_FALSE(ParseScript("0 overload\n1 fault hangup 2\n2 motion on\n").error);
    const StepParse control = ParseStep("fault delay 1", 4, StepWords::kSend);
    ASSERT_TRUE(control.error);
    EXPECT_EQ(control.error->Text(),
              "line 4: 'fault' is for quelt scale only; send takes weight, ramp, noise and end");
    EXPECT_EQ(ParseStep("weight -0.50", 1, StepWords::kSend).step->places, 2);
    EXPECT_EQ(ParseStep("noise .125", 1).step->places, 3);
}

}  // namespace
}  // namespace quelt::scale
