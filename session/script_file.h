#pragma once
// Reading the step file of "quelt scale --script FILE" whole, before anything opens. The file may
// be a regular file or anything else that can be read to its end, a pipe or a process
// substitution included: the read waits for a pipe's writer as `cat` does, but a stop signal
// (SIGINT, SIGTERM, SIGHUP, blocked in the process and read here from a signalfd) ends the wait,
// and a file longer than any script stops the read instead of filling memory.

#include <cstddef>
#include <string>

#include "session/script_reader.h"

namespace quelt {

struct ScriptFile {
    enum class Result { Read, Failed, Stopped };
    Result result = Result::Read;
    std::string text;    // Read: the whole file
    std::string reason;  // Failed: why, e.g. "Is a directory"
    int signal = 0;      // Stopped: the stop signal that came while waiting
};

ScriptFile ReadScriptFile(const std::string& path, std::size_t maxBytes = kMaxScriptBytes);

}  // namespace quelt
