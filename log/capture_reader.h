#pragma once
// A capture file read and checked whole before anything of it is used, a piece at a time: only the
// chunks are held, never the text.

#include <string>

#include "log/capture_format.h"

namespace quelt {

// The capture, or the first refused line; a file that cannot be read gives an error of line 0
// ("cannot be read: No such file or directory").
CaptureParse ReadCaptureFile(const std::string& path);
// The same of the file open at `fd`, read in place (pread) from its start to its end: a regular
// file, or a copy of one that came down a pipe.
CaptureParse ReadCaptureAt(int fd);

}  // namespace quelt
