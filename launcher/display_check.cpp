#include "launcher/display_check.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace quelt {

std::optional<std::string> ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> MissingDisplayMessage(const std::vector<std::string>& toolkitArgs,
                                                 const std::string& subCommandNames, const Environment& env) {
    auto set = [&](const char* name) {
        const auto value = env(name);
        return value.has_value() && !value->empty();
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM"))
        return std::nullopt;
    const bool platformOption = std::any_of(toolkitArgs.begin(), toolkitArgs.end(), [](std::string_view arg) {
        return arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=") ||
               arg.starts_with("--platform=");
    });
    if (platformOption)
        return std::nullopt;
    return "the window needs a display (neither DISPLAY nor WAYLAND_DISPLAY is set); quelt " +
           subCommandNames + " run without one";
}

}  // namespace quelt
