#pragma once
// The program's command line: which device each COM number names, --help and --version; what is
// left goes to the toolkit.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "serial/com_map.h"

namespace quelt {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ComMap map;
    // Set for COM n given as "virtual" or "virtual:LINK": the program's own pty pair, with the link
    // (empty when none).
    std::array<std::optional<std::string>, 4> virtualLinks;
    std::string error;              // for Action::Error: what was wrong, for the user
    std::vector<std::string> rest;  // arguments left for the toolkit
};

// Reads --com1 PATH ... --com4 PATH (also --comN=PATH; PATH "virtual" or "virtual:LINK" names a
// virtual port), --help, --version. Other arguments that
// start with "-" are an error, but for the toolkit's own options, which pass through; argv[0] is
// skipped.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace quelt
