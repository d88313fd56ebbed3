#include "cli/script_steps.h"

#include <cstdio>

#include "cli/usage.h"
#include "session/script_file.h"
#include "session/stop_signals.h"

namespace quelt {

ScriptSteps LoadScriptSteps(std::string_view command, const std::string& path, scale::StepWords words) {
    const std::string who(command);
    const ScriptFile file = ReadScriptFile(path);
    if (file.result == ScriptFile::Result::Stopped) {
        std::fprintf(stderr, "%s: ended by %s while waiting for the script %s\n", who.c_str(),
                     StopSignalName(file.signal), path.c_str());
        return {std::nullopt, 0};
    }
    if (file.result == ScriptFile::Result::Failed) {
        std::fprintf(stderr, "%s: Cannot read the script %s: %s\n", who.c_str(), path.c_str(),
                     file.reason.c_str());
        return {std::nullopt, kUsageStatus};
    }
    scale::ScriptParse parsed = scale::ParseScript(file.text, words);
    if (parsed.error) {
        std::fprintf(stderr, "%s: %s: %s\n", who.c_str(), path.c_str(), parsed.error->Text().c_str());
        return {std::nullopt, kUsageStatus};
    }
    return {std::move(parsed.steps), 0};
}

}  // namespace quelt
