#pragma once
// The window, the program's default front end: its command line, the display check, the serial
// control (with virtual ports where asked), Form1 and the main window wired together.

#include <string>
#include <vector>

namespace quelt {

// args: the whole command line, program name first. Returns the exit status.
int RunWindow(const std::vector<std::string>& args);

}  // namespace quelt
