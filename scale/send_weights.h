#pragma once
// The weight a sender puts in its streams while a script or control lines move it: the text the weight
// box would hold at a moment of the run, so that every stream is composed from it exactly as the
// window composes the stream of a typed weight. Only the words that move a weight apply (weight,
// ramp, noise, end); a sender has no status and no faults.
//
// The text has a fixed number of decimal places: the option's, or else as many as the most precise
// number seen so far has (the box's text before the script, every number of the script from the
// start, a control line's number from when it comes): "weight 5.10" shows 5.10, and a ramp to 12.34
// shows two places all the way. Values are rounded to that many places, halves away from zero.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "scale/ramped_weight.h"
#include "scale/script.h"

namespace quelt::scale {

inline constexpr int kMaxSendDecimals = 6;

struct SendWeightConfig {
    // The weight box's text before the first step: sent as it stands until a step moves the weight.
    // When it is a number, a ramp or noise that comes before any weight step starts from it; otherwise
    // they start from 0.
    std::string initialText = "123456";
    std::optional<int> decimals;  // 0 to kMaxSendDecimals; none: from the numbers
    std::uint32_t seed = 1;       // makes noise reproducible
};

struct SendWeight {
    std::string text;    // the weight box's text for this stream
    bool ended = false;  // the script or a control line said "end": no stream goes out from here on
};

class SendWeights {
public:
    // `script` as ParseScript(text, StepWords::kSend) gives it; a step of the scale's alone is ignored.
    explicit SendWeights(SendWeightConfig config, std::vector<TimedStep> script = {});

    // A control line's step, taking effect at `now`.
    void Control(const Step& step, Millis now);
    // The weight of a stream composed at `now` (times never go backwards). Noise is drawn anew on every
    // call: call it once a stream.
    SendWeight At(Millis now);

private:
    void CatchUp(Millis now);
    void Apply(const Step& step, Millis at);
    void Widen(int places);

    SendWeightConfig config_;
    std::vector<TimedStep> script_;
    std::size_t next_ = 0;
    int places_ = 0;
    bool moved_ = false;  // a step has set the weight: from then on the text is rendered
    bool ended_ = false;
    std::string lastText_;

    RampedWeight weight_;
    std::int64_t noiseMicros_ = 0;
    std::mt19937_64 noiseRandom_;
};

}  // namespace quelt::scale
