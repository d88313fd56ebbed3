#pragma once
// A text kept out of memory while it grows: a file with no name (the kernel removes it when the
// program ends, however it ends), appended to in batches and copied into another file at the end.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log/file_io.h"

namespace quelt {

class SpoolFile {
public:
    // In the first of `directories` that takes a file. Throws std::system_error with the errno of
    // the last directory tried.
    explicit SpoolFile(const std::vector<std::string>& directories);
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Appends; the bytes reach the file in batches of kBatchBytes. Throws std::system_error when a
    // batch cannot be written; from then on the spool keeps what its file holds and takes nothing.
    void append(std::string_view bytes);
    // Puts the last batch into the file. Throws std::system_error like append().
    void flush();
    // Appends what the file holds (flush first for all of it) to the end of `out`. Throws
    // std::system_error when reading the spool or writing `out` fails.
    void copyTo(int out, const WriteFn& write = {}) const;
    // The bytes [from, to) of what the file holds, likewise.
    void copyRangeTo(int out, std::uint64_t from, std::uint64_t to, const WriteFn& write = {}) const;
    // What the file holds.
    std::uint64_t size() const { return fileSize_; }
    bool failed() const { return failed_; }

    // Gives the text up, wholly or its last `bytes`: the file is cut back, so that the space goes back
    // to the file system, and takes nothing from then on. Returns the bytes it gave up; a spool whose
    // file holds nothing yet gives nothing up and goes on.
    std::uint64_t discard(std::uint64_t bytes = UINT64_MAX);
    // Hands the space of the bytes [from, to), copied out already, back to the file system where it
    // can (the bytes read as zeros from then on). False where the file system cannot.
    bool release(std::uint64_t from, std::uint64_t to);
    // Up to `n` bytes of what the file holds, from `offset`.
    std::string read(std::uint64_t offset, std::size_t n) const;
    // The file system the file is on.
    dev_t device() const;
    // The file itself, for reading in place (pread) what it holds once flushed; the spool owns it.
    int fd() const { return fd_; }

    static constexpr std::size_t kBatchBytes = 64 * 1024;

private:
    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::string batch_;
    bool failed_ = false;
};

}  // namespace quelt
