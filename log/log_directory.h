#pragma once
// Where receive logs go: the program's own directory, or the per-user data directory when the
// program's directory is not writable (an installed program).

#include <string>

namespace quelt {

// programDir when it is writable; otherwise $XDG_DATA_HOME/quelt (or ~/.local/share/quelt),
// created when absent.
std::string ResolveLogDirectory(const std::string& programDir);

}  // namespace quelt
