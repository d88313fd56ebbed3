#pragma once
// Where the window's receive logs go: beside the program for a build tree or a portable copy, the
// per-user data directory for an installed program, which writes nothing into the system's
// directories, whoever runs it.

#include <string>
#include <vector>

namespace quelt {

// $XDG_DATA_HOME/quelt (or ~/.local/share/quelt), created when absent, when programDir is one of
// installedDirs (the install prefix's directories of executables, symbolic links resolved on both
// sides) or not writable; programDir otherwise.
std::string ResolveLogDirectory(const std::string& programDir, const std::vector<std::string>& installedDirs);

}  // namespace quelt
