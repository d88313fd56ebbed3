#pragma once
// A capture file read and checked whole before anything of it is used, a piece at a time: only the
// chunks are held, never the text.

#include <string>

#include "log/capture_format.h"

namespace quelt {

// The capture, or the first refused line; a file that cannot be read gives an error of line 0
// ("cannot be read: No such file or directory").
CaptureParse ReadCaptureFile(const std::string& path);

}  // namespace quelt
