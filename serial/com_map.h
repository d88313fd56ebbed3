#pragma once
// Which device each COM number names, and the command line that changes it.

#include <array>
#include <string>
#include <vector>

namespace quelt {

struct ComMap {
    std::array<std::string, 4> devices{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    // The device of COM n (1 to 4); empty for any other n.
    std::string deviceOf(int n) const;
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ComMap map;
    std::string error;              // for Action::Error: what was wrong, for the user
    std::vector<std::string> rest;  // arguments left for the toolkit
};

// Reads --com1 PATH ... --com4 PATH (also --comN=PATH), --help, --version. Other arguments that
// start with "-" are an error; argv[0] is skipped.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace quelt
