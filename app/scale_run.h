#pragma once
// "quelt scale": a weighing scale with no window, on a device or a virtual port.

#include <string>
#include <vector>

namespace quelt {

// args: the program name, then the arguments after "scale". Returns the exit status: 0 at an "end"
// step or a stop signal, 1 when the line cannot be opened or is lost, 2 for a wrong command line, a
// script that cannot be read or is refused, or a standard input that --control cannot read.
int RunScale(const std::vector<std::string>& args);

}  // namespace quelt
