#pragma once
// `quelt send` and `quelt receive`: the options read, a QCoreApplication (no display), the control
// (a device or the virtual port), Form1 and the run with no window wired together.

#include <string>
#include <vector>

#include "runs/run_options.h"

namespace quelt {

// args: the program name, then the arguments after the sub-command's name. Returns the exit status.
int RunWithoutWindow(RunKind kind, const std::vector<std::string>& args);

}  // namespace quelt
