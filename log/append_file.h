#pragma once
// The file a run appends to and no other run may: opened for appending (created when absent) without
// waiting for a reader of a named pipe, refused unless it is a regular file, and locked (flock) for
// as long as its descriptor stays open, so that a second run into the same file, from this or
// another program, is refused instead of interleaving its bytes.

#include <sys/stat.h>

#include <string>

namespace quelt {

struct AppendFile {
    int fd = -1;        // blocking again once locked; the caller closes it
    struct stat st {};  // as it stands once locked
};

// Throws LogError with the path and why: the system's reason, "not a regular file", or `inUse`
// when another run holds the lock.
AppendFile OpenAppendLocked(const std::string& path, const char* inUse);

// A run that cannot start in the file it opened: closes `fd` (when open; -1 afterwards) and throws
// LogError with the path and the reason, so that the file is no longer held, nor its lock.
[[noreturn]] void RefuseOpened(int& fd, const std::string& path, const std::string& reason);
// The same with the system's reason for `err`.
[[noreturn]] void RefuseOpened(int& fd, const std::string& path, int err);

}  // namespace quelt
