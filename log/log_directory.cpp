#include "log/log_directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quelt {

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeDirectory() {
    std::string home = EnvOrEmpty("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
        return pw->pw_dir;
    }
    return "/";
}

bool SameDirectory(const std::string& a, const std::string& b) {
    std::error_code error;
    const auto canonicalA = std::filesystem::weakly_canonical(a, error);
    if (error) {
        return false;
    }
    const auto canonicalB = std::filesystem::weakly_canonical(b, error);
    return !error && canonicalA.lexically_normal() == canonicalB.lexically_normal();
}

bool IsInstalled(const std::string& programDir, const std::vector<std::string>& installedDirs) {
    for (const std::string& dir : installedDirs) {
        if (!dir.empty() && SameDirectory(programDir, dir)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ResolveLogDirectory(const std::string& programDir,
                                const std::vector<std::string>& installedDirs) {
    // Creating a file needs both write and search permission on the directory.
    if (!programDir.empty() && !IsInstalled(programDir, installedDirs) &&
        ::access(programDir.c_str(), W_OK | X_OK) == 0) {
        return programDir;
    }
    // A relative $XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    std::string base = EnvOrEmpty("XDG_DATA_HOME");
    if (base.empty() || base.front() != '/') {
        base = HomeDirectory() + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    std::string dir = base == "/" ? "/quelt" : base + "/quelt";
    // Failures are left for the log's open to report, with the path and the reason.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

}  // namespace quelt
