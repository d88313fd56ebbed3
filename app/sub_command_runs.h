#pragma once
// What runs each sub-command and the options its completion offers: the program's choice of a
// front end (cli/sub_commands.h holds the names and the help).

#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/sub_commands.h"

namespace quelt {

// args: the program name, then the arguments after the sub-command's name; returns the exit status.
int RunSubCommand(const SubCommand& sub, const std::vector<std::string>& args);
// The sub-command's options, for the shell's completion.
OptionTable SubCommandOptions(const SubCommand& sub);

}  // namespace quelt
