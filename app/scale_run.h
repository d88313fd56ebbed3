#pragma once
// "quelt scale": a weighing scale with no window, on a device or a virtual port.

#include <string>
#include <vector>

namespace quelt {

// args: the program name, then the arguments after "scale". Returns the exit status: 0 at the
// script's end or a stop signal, 1 when the line cannot be opened or is lost, 2 for a wrong command
// line or script.
int RunScale(const std::vector<std::string>& args);

}  // namespace quelt
