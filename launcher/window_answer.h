#pragma once
// What the window's command line answers before any window: --help, --version, a usage error, or
// no display. Both the command-line program and the window's program answer alike.

#include <optional>

#include "cli/command_line.h"

namespace quelt {

// Prints the answer and returns the exit status; no value when the window is to open.
std::optional<int> AnswerBeforeWindow(const CommandLine& line);

}  // namespace quelt
