#pragma once
// The indicator as the scale window sets it up and `quelt scale` reads it from its options, turned
// into the engine's configuration on the line it answers on (the line's data bits, its speed and
// the output that may wait for it).

#include <cstdint>
#include <string>

#include "scale/engine.h"

namespace quelt {

struct IndicatorSetup {
    scale::Protocol protocol = scale::Protocol::kSics;
    scale::Mode mode = scale::Mode::kDemand;
    int rateHz = 10;  // 1 to 1000
    scale::IndicatorConfig indicator;
    bool upperCaseUnits = false;    // NCI only
    bool identifier = true;         // SBI only: the printout's six-character identifier
    std::int64_t weightMicros = 0;  // on the platform at the start, six decimal places
    std::uint32_t seed = 1;
};

// `settings`: the line's settings text, "1200,N,8,1".
scale::EngineConfig EngineConfigFor(const IndicatorSetup& setup, const std::string& settings);

}  // namespace quelt
