#pragma once
// The sub-commands of the one executable that run with no window: their names and the lines of the
// program's --help, which the window's command line reads as well. What runs each one is the
// program's own (app/sub_command_runs.h), so that the window's program links none of them. A new
// one is one more row here and one more case there.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"

namespace quelt {

enum class SubCommandId { Send, Receive, Scale, Fleet, Read };

struct SubCommand {
    SubCommandId id;
    std::string_view name;
    std::string_view synopsis;  // for the program's --help
    std::string_view summary;   // what it does, under the synopsis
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
