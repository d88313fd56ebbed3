#pragma once
// "quelt fleet FILE": the scales of a fleet file in one process (simulator/fleet.h), with control
// lines for them on standard input, SIGHUP to read the file again and SIGINT or SIGTERM to end.

#include <string>
#include <vector>

#include "cli/option_table.h"

namespace quelt {

OptionTable FleetOptionTable();
std::string FleetUsageText();

// args: the program name, then the arguments after "fleet". Returns the exit status: 0 at a stop
// signal or when every scale has ended well, 1 when a scale's line could not be opened or was
// lost, 2 for a wrong command line, a fleet file or script that cannot be read or is refused, or a
// standard input that --control cannot read.
int RunFleet(const std::vector<std::string>& args);

}  // namespace quelt
