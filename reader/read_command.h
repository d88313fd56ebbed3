#pragma once
// "quelt read": an indicator read with no window, from a line or a capture, or identified.

#include <string>
#include <vector>

namespace quelt {

// args: the program name, then the arguments after "read". Returns the exit status.
int RunRead(const std::vector<std::string>& args);

}  // namespace quelt
