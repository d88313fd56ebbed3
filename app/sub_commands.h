#pragma once
// The sub-commands of the one executable that run with no window. A new one is one more row.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/option_table.h"

namespace quelt {

struct SubCommand {
    std::string_view name;
    std::string_view synopsis;  // for the program's --help
    std::string_view summary;   // what it does, under the synopsis
    // args: the program name, then the arguments after the sub-command's name; returns the exit status.
    int (*run)(const std::vector<std::string>& args);
    OptionTable (*options)();  // for the shell's completion
};

std::span<const SubCommand> SubCommands();
// The sub-command named by args[1], or nullptr: the window.
const SubCommand* FindSubCommand(const std::vector<std::string>& args);
// "send|receive"
std::string SubCommandNames();
// The lines the program's --help adds for them.
std::string SubCommandsHelp();
// The window's command line, read knowing the sub-commands, so that a mistyped one is told as such.
CommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

}  // namespace quelt
