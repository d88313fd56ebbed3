#include "cli/usage.h"

#include <cstdio>

namespace quelt {

int ReportUsageError(std::string_view command, std::string_view message) {
    const std::string text = std::string(command) + ": " + std::string(message) + "\nTry '" +
                             std::string(command) + " --help' for more information.\n";
    std::fputs(text.c_str(), stderr);
    return kUsageStatus;
}

std::string VersionText() {
    return "quelt " QUELT_VERSION "\n";
}

}  // namespace quelt
