#pragma once
// The step file that drives the weight and the faults: one step a line,
// "TIME word args  # comment", times in seconds from the start. The same words without a time
// come in one at a time as control lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scale/units.h"

namespace quelt::scale {

enum class StepKind {
    kWeight,       // weight W
    kRamp,         // ramp W over S
    kNoise,        // noise A (0 ends it)
    kOverload,     // overload
    kMotion,       // motion on|off
    kNoReply,      // fault no-reply N
    kDelay,        // fault delay S (0 ends it)
    kPartial,      // fault partial
    kBadChecksum,  // fault bad-checksum
    kGarbage,      // fault garbage N
    kHangup,       // fault hangup S
    kZero,         // zero: the front panel's Zero key
    kTare,         // tare: the Tare key
    kPresetTare,   // tare W: a tare of W held whatever lies on the platform
    kClearTare,    // clear tare
    kEnd,          // end
};

struct Step {
    StepKind kind = StepKind::kEnd;
    // Weights and amplitudes keep six decimal places: 12.34 is 12'340'000.
    std::int64_t micros = 0;
    Millis duration{0};  // ramp, delay, hangup
    int count = 0;       // no-reply, garbage
    bool on = false;     // motion
    int places =
        0;  // weight, ramp, noise, tare W: the decimal places the number was written with (at most six)
};

struct TimedStep {
    Millis at{0};
    Step step;
};

struct ParseError {
    int line = 0;
    std::string message;
    // "line 3: unknown word 'wieght'".
    std::string Text() const;
};

struct StepParse {
    std::optional<Step> step;         // none for a blank or comment line
    std::optional<ParseError> error;  // set when the line is refused
};

struct ScriptParse {
    std::vector<TimedStep> steps;     // in file order, times never decreasing
    std::optional<ParseError> error;  // the first refused line; steps is then empty
};

// Which words a step may use. The scale takes them all; a sender, which has no status, no faults and
// no keys, takes only those that move the weight: weight, ramp, noise and end.
enum class StepWords { kScale, kSend };

// One step without a time (a control line); `line` numbers the error.
StepParse ParseStep(std::string_view text, int line, StepWords words = StepWords::kScale);

// A whole step file.
ScriptParse ParseScript(std::string_view text, StepWords words = StepWords::kScale);

// "weight 12.34", "fault delay 0.8": the step written back as a line.
std::string StepText(const Step& step);

}  // namespace quelt::scale
