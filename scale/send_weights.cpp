#include "scale/send_weights.h"

#include <algorithm>

#include "encoding/number_text.h"
#include "scale/units.h"

namespace quelt::scale {

namespace {

// Beyond any weight a box or a script holds, and small enough that a ramp's span and the noise on top
// stay within 64 bits.
constexpr std::int64_t kMaxMicros = 1'000'000'000'000'000'000LL;

bool MovesWeight(StepKind kind) {
    return kind == StepKind::kWeight || kind == StepKind::kRamp || kind == StepKind::kNoise;
}

}  // namespace

SendWeights::SendWeights(SendWeightConfig config, std::vector<TimedStep> script)
    : config_(std::move(config)),
      script_(std::move(script)),
      lastText_(config_.initialText),
      noiseRandom_(config_.seed) {
    if (config_.decimals) {
        places_ = std::clamp(*config_.decimals, 0, kMaxSendDecimals);
    }
    const std::string& text = config_.initialText;
    if (const auto micros = RoundedNumberFromText(text, 6, -kMaxMicros, kMaxMicros)) {
        weight_.Set(*micros);
        const std::size_t point = text.find('.');
        if (point != std::string::npos) {
            const std::size_t digits = text.find_first_not_of("0123456789", point + 1);
            Widen(static_cast<int>((digits == std::string::npos ? text.size() : digits) - point - 1));
        }
    }
    for (const TimedStep& s : script_) {
        if (MovesWeight(s.step.kind)) {
            Widen(s.step.places);
        }
    }
}

void SendWeights::Widen(int places) {
    if (!config_.decimals) {
        places_ = std::clamp(std::max(places_, places), 0, kMaxSendDecimals);
    }
}

void SendWeights::Apply(const Step& step, Millis at) {
    switch (step.kind) {
        case StepKind::kWeight:
            weight_.Set(step.micros);
            break;
        case StepKind::kRamp:
            weight_.RampTo(step.micros, at, step.duration);
            break;
        case StepKind::kNoise:
            noiseMicros_ = step.micros;
            break;
        case StepKind::kEnd:
            ended_ = true;
            return;
        default:
            return;  // the scale's words alone: the parser for a sender refuses them
    }
    moved_ = true;
    Widen(step.places);
}

void SendWeights::CatchUp(Millis now) {
    while (next_ < script_.size() && script_[next_].at <= now) {
        const TimedStep& s = script_[next_++];
        Apply(s.step, s.at);
    }
}

void SendWeights::Control(const Step& step, Millis now) {
    CatchUp(now);
    Apply(step, now);
}

SendWeight SendWeights::At(Millis now) {
    CatchUp(now);
    if (ended_) {
        return {lastText_, true};
    }
    if (moved_) {
        const std::int64_t unit = PowerOfTen(6 - places_);
        std::int64_t counts = RoundToMultiple(weight_.At(now), unit) / unit;
        if (noiseMicros_ > 0) {
            // The engine's draw is specified exactly, unlike the library's distributions: a seed gives the
            // same weights with any standard library.
            const std::int64_t amplitude = RoundToMultiple(noiseMicros_, unit) / unit;
            const auto span = static_cast<std::uint64_t>(2 * amplitude + 1);
            counts += static_cast<std::int64_t>(noiseRandom_() % span) - amplitude;
        }
        lastText_ = FormatCounts(counts, places_);
    }
    return {lastText_, false};
}

}  // namespace quelt::scale
