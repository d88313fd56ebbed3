#include "scale/script.h"

#include <gtest/gtest.h>

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;

TEST(ScriptTest, ReadsEveryWord) {
    const ScriptParse parsed = ParseScript(
        "# a comment line\n"
        "0     weight 0\n"
        "1     ramp 12.34 over 1.5     # motion while it moves\n"
        "\n"
        "4     noise 0.02\n"
        "6     overload\n"
        "7\tmotion on\r\n"
        "7.5   motion off\n"
        "8     weight -0.50\n"
        "9     fault no-reply 3\n"
        "10    fault delay 0.8\n"
        "11    fault partial\n"
        "12    fault bad-checksum\n"
        "12    fault garbage 16\n"
        "13    fault hangup 2\n"
        "14    zero\n"
        "14    tare\n"
        "14    tare 1.25\n"
        "14    clear tare\n"
        "15    end");
    ASSERT_FALSE(parsed.error) << parsed.error->Text();
    std::vector<std::string> lines;
    for (const TimedStep& s : parsed.steps) {
        lines.push_back(std::to_string(s.at.count()) + " " + StepText(s.step));
    }
    const std::vector<std::string> expected{"0 weight 0",
                                            "1000 ramp 12.34 over 1.5",
                                            "4000 noise 0.02",
                                            "6000 overload",
                                            "7000 motion on",
                                            "7500 motion off",
                                            "8000 weight -0.5",
                                            "9000 fault no-reply 3",
                                            "10000 fault delay 0.8",
                                            "11000 fault partial",
                                            "12000 fault bad-checksum",
                                            "12000 fault garbage 16",
                                            "13000 fault hangup 2",
                                            "14000 zero",
                                            "14000 tare",
                                            "14000 tare 1.25",
                                            "14000 clear tare",
                                            "15000 end"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(parsed.steps[1].step.micros, 12'340'000);
    EXPECT_EQ(parsed.steps[1].step.duration, 1500ms);
    EXPECT_EQ(parsed.steps[6].step.micros, -500'000);
    EXPECT_EQ(parsed.steps[7].step.count, 3);
    EXPECT_EQ(parsed.steps[15].step.kind, StepKind::kPresetTare);
    EXPECT_EQ(parsed.steps[15].step.micros, 1'250'000);
}

TEST(ScriptTest, RefusesWithTheLineNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 weight 0\n1 wieght 5", "line 2: unknown word 'wieght'"},
        {"0 weight 1,5", "line 1: bad weight '1,5'"},
        {"0 weight", "line 1: expected 'weight W'"},
        {"0 weight 1 2", "line 1: expected 'weight W'"},
        {"x weight 1", "line 1: bad time 'x'"},
        {"-1 weight 1", "line 1: bad time '-1'"},
        {"2 weight 1\n1 weight 2", "line 2: time '1' is before the step above"},
        {"\n\n3", "line 3: a time without a step"},
        {"0 ramp 5 in 2", "line 1: expected 'ramp W over S'"},
        {"0 ramp 5 over -2", "line 1: bad duration '-2'"},
        {"0 noise -0.1", "line 1: bad amplitude '-0.1'"},
        {"0 overload 5", "line 1: expected 'overload'"},
        {"0 motion maybe", "line 1: expected 'motion on' or 'motion off'"},
        {"0 fault", "line 1: expected a fault after 'fault'"},
        {"0 fault flood", "line 1: unknown fault 'flood'"},
        {"0 fault no-reply 0", "line 1: bad count '0'"},
        {"0 fault no-reply 1.5", "line 1: bad count '1.5'"},
        {"0 fault garbage", "line 1: expected 'fault garbage N'"},
        {"0 fault delay soon", "line 1: bad duration 'soon'"},
        {"0 fault hangup 0", "line 1: bad duration '0'"},
        {"0 fault partial 2", "line 1: expected 'fault partial'"},
        {"0 end now", "line 1: expected 'end'"},
        {"0 zero 5", "line 1: expected 'zero'"},
        {"0 tare heavy", "line 1: bad weight 'heavy'"},
        {"0 tare 1 2", "line 1: expected 'tare' or 'tare W'"},
        {"0 clear", "line 1: expected 'clear tare'"},
        {"0 clear zero", "line 1: expected 'clear tare'"},
    };
    for (const auto& c : cases) {
        const ScriptParse parsed = ParseScript(c.text);
        ASSERT_TRUE(parsed.error) << c.text;
        EXPECT_EQ(parsed.error->Text(), c.error);
        EXPECT_TRUE(parsed.steps.empty());
    }
}

TEST(ScriptTest, OneStepWithoutATime) {
    const StepParse weight = ParseStep("weight 5.00  # live", 4);
    ASSERT_TRUE(weight.step);
    EXPECT_EQ(weight.step->kind, StepKind::kWeight);
    EXPECT_EQ(weight.step->micros, 5'000'000);

    const StepParse blank = ParseStep("   # nothing", 5);
    EXPECT_FALSE(blank.step);
    EXPECT_FALSE(blank.error);

    // A sender has no keys to press.
    for (const char* word : {"zero", "tare", "tare 2", "clear tare"}) {
        const StepParse send = ParseStep(word, 7, StepWords::kSend);
        ASSERT_TRUE(send.error) << word;
        EXPECT_NE(send.error->Text().find("is for quelt scale only"), std::string::npos) << word;
    }

    const StepParse timed = ParseStep("3 weight 5", 6);
    ASSERT_TRUE(timed.error);
    EXPECT_EQ(timed.error->Text(), "line 6: unknown word '3'");
}

}  // namespace
}  // namespace quelt::scale
