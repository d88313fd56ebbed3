#include "app/window_answer.h"

#include <cstdio>
#include <string>

#include "app/display_check.h"
#include "app/sub_commands.h"

namespace quelt {

std::optional<int> AnswerBeforeWindow(const CommandLine& line) {
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs((UsageText() + SubCommandsHelp()).c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::puts("quelt " QUELT_VERSION);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "quelt: %s\n", line.error.c_str());
            if (line.error.find("--help") == std::string::npos)
                std::fputs("Try 'quelt --help' for more information.\n", stderr);
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    if (const auto message = MissingDisplayMessage(line.rest, SubCommandNames())) {
        std::fprintf(stderr, "quelt: %s\n", message->c_str());
        return 1;
    }
    return std::nullopt;
}

}  // namespace quelt
