#pragma once
// How every command line of the program answers: a usage error as "quelt send: MESSAGE" on
// standard error with a pointer to --help and the status 2, the version on standard output.

#include <string>
#include <string_view>

namespace quelt {

// The exit status of a wrong command line.
inline constexpr int kUsageStatus = 2;

// Prints "COMMAND: MESSAGE" and "Try 'COMMAND --help' for more information." on standard error;
// returns kUsageStatus. COMMAND is "quelt" or "quelt send".
int ReportUsageError(std::string_view command, std::string_view message);

// "quelt 1.0.0\n".
std::string VersionText();

}  // namespace quelt
