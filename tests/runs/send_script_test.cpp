// The weight of a send run moved by a script and control lines: what the weight box holds at each
// moment, what a control line says back, and the end.

#include "runs/send_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt {
namespace {

struct Said {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& text) { lines.push_back(text); };
    }
};

std::vector<scale::TimedStep> Steps(std::string_view text) {
    scale::ScriptParse parsed = scale::ParseScript(text, scale::StepWords::kSend);
    EXPECT_FALSE(parsed.error) << parsed.error->Text();
    return parsed.steps;
}

TEST(SendScript, TheBoxHoldsTheTypedWeightUntilAStepThenFollowsTheScript) {
    Said said;
    scale::SendWeightConfig config;
    config.initialText = "abc";
    SendScript script(config, Steps("1 weight 5\n2 ramp 7.50 over 1\n3.5 end\n"), false, said.sink());
    const std::vector<std::pair<std::int64_t, std::optional<std::string>>> expected = {
        {0, "abc"}, {999, "abc"}, {1000, "5.00"}, {2500, "6.25"}, {3000, "7.50"}, {3499, "7.50"}, {3500, {}},
    };
    for (const auto& [ms, text] : expected)
        EXPECT_EQ(script.weightAt(ms), text) << ms;
    EXPECT_TRUE(said.lines.empty());
}

TEST(SendScript, ControlLinesMoveTheWeightAndAreToldByNumber) {
    Said said;
    SendScript script({}, {}, true, said.sink());
    bool ended = false;
    script.onEnd = [&] { ended = true; };
    script.control("weight 1.5", 1, 100);
    EXPECT_EQ(script.weightAt(200), "1.5");
    script.control("fault delay 1", 2, 300);
    script.control("overload", 3, 300);
    script.control("# nothing", 4, 300);
    script.controlRefused(5, "longer than 4096 bytes");
    EXPECT_EQ(script.weightAt(400), "1.5");
    EXPECT_FALSE(ended);
    script.control("end", 6, 500);
    EXPECT_TRUE(ended);
    EXPECT_EQ(script.weightAt(500), std::nullopt);
    script.control("weight 2", 7, 600);  // after the end: nothing
    script.controlEnded("Input/output error");
    EXPECT_EQ(said.lines, (std::vector<std::string>{
                              "control line 1: weight 1.5",
                              "control line 2: 'fault' is for quelt scale only; send takes weight, ramp, "
                              "noise and end (ignored)",
                              "control line 3: 'overload' is for quelt scale only; send takes weight, ramp, "
                              "noise and end (ignored)",
                              "control line 5: longer than 4096 bytes (ignored)",
                              "control line 6: end",
                          }));
}

}  // namespace
}  // namespace quelt
