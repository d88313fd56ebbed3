#pragma once
// "quelt scale": a weighing scale with no window, on a device or a virtual port.

#include <string>
#include <vector>

#include "session/scale_session.h"
#include "simulator/scale_options.h"

namespace quelt {

// The session `quelt scale` runs with these options and this script, and the line it makes for it:
// a device, or a virtual port of its own.
ScaleSessionSetup ScaleSessionSetupOf(const ScaleOptions& options, std::vector<scale::TimedStep> script);
ScaleSession::LineMaker ScaleLineMaker(const ScaleOptions& options);

// args: the program name, then the arguments after "scale". Returns the exit status: 0 at an "end"
// step or a stop signal, 1 when the line cannot be opened or is lost, 2 for a wrong command line, a
// script that cannot be read or is refused, or a standard input that --control cannot read.
int RunScale(const std::vector<std::string>& args);

}  // namespace quelt
