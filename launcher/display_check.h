#pragma once
// Whether the window can have a display, decided before the toolkit starts: without one the
// toolkit aborts the program with a core dump.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelt {

using Environment = std::function<std::optional<std::string>(const char* name)>;
// The process environment.
std::optional<std::string> ProcessEnvironment(const char* name);

// The one line to print when the window has no display: no DISPLAY, no WAYLAND_DISPLAY, and no
// platform chosen by QT_QPA_PLATFORM or the toolkit's -platform option. No value otherwise.
std::optional<std::string> MissingDisplayMessage(const std::vector<std::string>& toolkitArgs,
                                                 const std::string& subCommandNames,
                                                 const Environment& env = ProcessEnvironment);

}  // namespace quelt
