#pragma once
// The bash completion script, made from the option tables at build time (app/completion_main.cpp):
// the sub-commands, every command's long options, the values of those that take one of a few
// words, device paths for the ports and file names for files.

#include <span>
#include <string>
#include <string_view>

#include "cli/option_table.h"

namespace quelt {

struct CompletedCommand {
    std::string_view name;  // a sub-command; empty for the program's own options
    OptionTable options;
};

// The script for bash's `complete -F`; throws std::invalid_argument for a name or word that the
// script could not quote as it stands.
std::string BashCompletion(std::span<const CompletedCommand> commands);

}  // namespace quelt
