#pragma once
// A step file read whole and checked before anything opens, for the commands that take one
// ("quelt scale --script", "quelt send --script"), with what stops the program told on standard
// error in one line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scale/script.h"

namespace quelt {

struct ScriptSteps {
    std::optional<std::vector<scale::TimedStep>> steps;  // none: the program ends with `status`
    int status = 0;
};

// The steps of the script at `path` for `command` ("quelt send"), parsed with `words`. A file that
// cannot be read or a refused line gives status 2 ("quelt send: steps.txt: line 2: ..."), a stop
// signal while a pipe's writer is awaited status 0.
ScriptSteps LoadScriptSteps(std::string_view command, const std::string& path, scale::StepWords words);

}  // namespace quelt
