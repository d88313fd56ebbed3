#include "session/script_file.h"

#include "session/script_reader.h"
#include "session/stop_signals.h"

namespace quelt {

ScriptFile ReadScriptFile(const std::string& path, std::size_t maxBytes) {
    ScriptReader reader(path, maxBytes);
    ScriptFile result;
    const WholeRead read = ReadWhole(reader);
    switch (read.end) {
        case WholeRead::End::Done:
            result.text = reader.text();
            break;
        case WholeRead::End::Failed:
            result.result = ScriptFile::Result::Failed;
            result.reason = read.reason;
            break;
        case WholeRead::End::Stopped:
            result.result = ScriptFile::Result::Stopped;
            result.signal = read.signal;
            break;
    }
    return result;
}

}  // namespace quelt
