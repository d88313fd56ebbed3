#include "launcher/window_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/command_line.h"
#include "cli/sub_commands.h"
#include "launcher/window_answer.h"

namespace quelt {

namespace {

// The directory of the running executable, symbolic links resolved, as the window's program
// finds its own for the log.
std::string OwnDirectory() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

}  // namespace

std::vector<std::string> WindowProgramCandidates(const std::string& ownDirectory) {
    std::vector<std::string> candidates;
    if (!ownDirectory.empty())
        candidates.push_back(ownDirectory + "/" QUELT_WINDOW_PROGRAM);
    const std::string installed = QUELT_WINDOW_DIR "/" QUELT_WINDOW_PROGRAM;
    if (candidates.empty() || candidates.front() != installed)
        candidates.push_back(installed);
    return candidates;
}

int LaunchWindow(const std::vector<std::string>& args) {
    const CommandLine line = ParseWindowCommandLine(args);
    if (const auto status = AnswerBeforeWindow(line))
        return *status;

    std::vector<std::string> argvText = args;
    if (argvText.empty())
        argvText.emplace_back("quelt");
    std::vector<char*> argv;
    for (std::string& arg : argvText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::string looked;
    for (const std::string& candidate : WindowProgramCandidates(OwnDirectory())) {
        if (::access(candidate.c_str(), X_OK) != 0) {
            looked += (looked.empty() ? "" : " or ") + candidate;
            continue;
        }
        ::execv(candidate.c_str(), argv.data());
        std::fprintf(stderr, "quelt: cannot start the window's program %s: %s\n", candidate.c_str(),
                     std::strerror(errno));
        return 1;
    }
    std::fprintf(stderr,
                 "quelt: the window is not installed (no %s; in the Debian packages it is quelt-gui); "
                 "quelt %s run without it\n",
                 looked.c_str(), SubCommandNames().c_str());
    return 1;
}

}  // namespace quelt
