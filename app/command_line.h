#pragma once
// The program's command line: which device each COM number names, --help and --version; what is
// left goes to the toolkit.

#include <string>
#include <vector>

#include "serial/com_map.h"

namespace quelt {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ComMap map;
    std::string error;              // for Action::Error: what was wrong, for the user
    std::vector<std::string> rest;  // arguments left for the toolkit
};

// Reads --com1 PATH ... --com4 PATH (also --comN=PATH), --help, --version. Other arguments that
// start with "-" are an error, but for the toolkit's own options, which pass through; argv[0] is
// skipped.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace quelt
