#include "launcher/window_answer.h"

#include <cstdio>
#include <string>

#include "cli/sub_commands.h"
#include "cli/usage.h"
#include "launcher/display_check.h"

namespace quelt {

std::optional<int> AnswerBeforeWindow(const CommandLine& line) {
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs((UsageText() + SubCommandsHelp()).c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Error:
            return ReportUsageError("quelt", line.error);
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
