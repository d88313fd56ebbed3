#include "session/scale_setup.h"

#include "serial/line_pacer.h"
#include "serial/line_settings.h"

namespace quelt {

scale::EngineConfig EngineConfigFor(const IndicatorSetup& setup, const std::string& settings) {
    scale::EngineConfig config;
    config.protocol = setup.protocol;
    config.mode = setup.mode;
    config.rateHz = setup.rateHz;
    config.indicator = setup.indicator;
    config.initialMicros = setup.weightMicros;
    config.seed = setup.seed;
    config.options.nciUpperCaseUnits = setup.upperCaseUnits;
    config.options.sbiIdentifier = setup.identifier;
    if (const auto line = ParseSettings(settings)) {
        config.dataBits = line->dataBits;
        config.charsPerSecond = LinePacer(*line).charsPerSecond();
        config.outputBound = PendingBound(*line);
    }
    return config;
}

}  // namespace quelt
