#pragma once
// `quelt` without a sub-command. The window is a program of its own, the only one that links the
// display libraries, so that the runs with no window work where none is installed: this program
// answers what needs no window (--help, --version, a usage error, no display) and then runs the
// window's program in its place, with the same arguments and the same process.

#include <string>
#include <vector>

namespace quelt {

// Where the window's program is looked for, first found first: beside this program (the build
// tree, a portable copy), then where it is installed.
std::vector<std::string> WindowProgramCandidates(const std::string& ownDirectory);

// args: the whole command line, program name first. Returns only when the window's program could
// not be run, with the exit status.
int LaunchWindow(const std::vector<std::string>& args);

}  // namespace quelt
