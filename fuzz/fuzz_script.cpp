// The step script and the control lines meet whatever a file or standard input holds: the script
// parser, the parser of one control line, and the reader that cuts control input into lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "scale/control_reader.h"
#include "scale/script.h"

namespace {

using quelt::fuzz::Check;
using namespace quelt::scale;

bool Same(const Step& a, const Step& b) {
    return a.kind == b.kind && a.micros == b.micros && a.duration == b.duration && a.count == b.count &&
           a.on == b.on;
}

// "12.345": a time as a script line starts.
std::string TimeText(Millis at) {
    const std::string ms = std::to_string(1000 + at.count() % 1000).substr(1);
    return std::to_string(at.count() / 1000) + "." + ms;
}

std::size_t LineCount(std::string_view text) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t eol = text.find('\n', at);
        at = eol == std::string_view::npos ? text.size() : eol + 1;
    }
    return lines;
}

void CheckScript(std::string_view text) {
    const ScriptParse parsed = ParseScript(text);
    if (parsed.error) {
        Check(parsed.steps.empty(), "a refused script has no steps");
        Check(parsed.error->line >= 1 && static_cast<std::size_t>(parsed.error->line) <= LineCount(text),
              "a refusal names a line of the script");
        return;
    }
    std::string written;
    for (std::size_t i = 0; i < parsed.steps.size(); ++i) {
        const TimedStep& s = parsed.steps[i];
        Check(s.at.count() >= 0, "no step is before the start");
        Check(i == 0 || parsed.steps[i - 1].at <= s.at, "times never go backwards");
        written += TimeText(s.at) + " " + StepText(s.step) + "\n";
    }
    const ScriptParse again = ParseScript(written);
    Check(!again.error && again.steps.size() == parsed.steps.size(),
          "an accepted script written back as text is accepted whole");
    for (std::size_t i = 0; i < parsed.steps.size(); ++i) {
        Check(again.steps[i].at == parsed.steps[i].at && Same(again.steps[i].step, parsed.steps[i].step),
              "an accepted script written back parses to the same steps");
    }
}

void CheckControlLine(const std::string& text, int number) {
    const StepParse parsed = ParseStep(text, number);
    Check(!(parsed.step && parsed.error), "a control line is a step or a refusal, not both");
    if (parsed.error)
        Check(parsed.error->line == number, "a refused control line is told with its own number");
    if (parsed.step) {
        const StepParse again = ParseStep(StepText(*parsed.step), 1);
        Check(again.step && Same(*again.step, *parsed.step), "a step written back parses to the same step");
    }
}

std::vector<ControlLine> ReadInTwo(std::string_view input, std::size_t cut) {
    ControlReader reader;
    std::vector<ControlLine> lines = reader.Feed(input.substr(0, cut));
    Check(reader.kept() <= kMaxControlLine + 1, "the reader keeps no more than one line and a CR");
    for (ControlLine& line : reader.Feed(input.substr(cut)))
        lines.push_back(std::move(line));
    for (ControlLine& line : reader.End())
        lines.push_back(std::move(line));
    return lines;
}

void CheckControlInput(std::string_view input, std::size_t cut) {
    const std::vector<ControlLine> whole = ReadInTwo(input, input.size());
    Check(ReadInTwo(input, cut) == whole, "control input gives the same lines however it is cut");
    for (std::size_t i = 0; i < whole.size(); ++i) {
        const ControlLine& line = whole[i];
        Check(line.number == static_cast<int>(i) + 1, "control lines are numbered from 1 without a gap");
        Check(line.text.size() <= kMaxControlLine, "no line longer than the bound is taken");
        Check(line.text.find('\n') == std::string::npos && line.text.find('\0') == std::string::npos,
              "a taken line holds no newline and no NUL byte");
        Check(line.refusal.empty() || line.text.empty(), "a refused line keeps nothing");
        if (line.refusal.empty())
            CheckControlLine(line.text, line.number);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quelt::fuzz::AsText(data, size);
    CheckScript(text);
    CheckControlInput(text, size == 0 ? 0 : data[0] % (size + 1));
    return 0;
}
