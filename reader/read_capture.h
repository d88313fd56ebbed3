#pragma once
// "quelt read --replay FILE": a field capture decoded as the line would have been, each chunk at
// its time; --count, --duration and --idle end it in the capture's own time.

#include <functional>
#include <string>

#include "log/capture_format.h"
#include "reader/read_options.h"

namespace quelt {

// The capture's line settings, or the options' where given.
std::string CaptureSettings(const ReadOptions& options, const Capture& capture);

// Reads and decodes the capture; returns the exit status (2: the file cannot be read or is refused).
int ReadCaptureRun(const ReadOptions& options, const std::function<void(const std::string&)>& say);

}  // namespace quelt
