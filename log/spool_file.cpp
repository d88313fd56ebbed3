#include "log/spool_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quelt {

namespace {

// O_TMPFILE where the file system has it; a named file removed at once where it has not.
int OpenUnnamed(const std::string& directory) {
    int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
        return fd;
    }
    std::string name = directory + "/.quelt-spool-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) {
        ::unlink(name.c_str());
    }
    return fd;
}

}  // namespace

SpoolFile::SpoolFile(const std::vector<std::string>& directories) {
    int err = ENOENT;
    for (const std::string& dir : directories) {
        fd_ = OpenUnnamed(dir);
        if (fd_ >= 0) {
            return;
        }
        err = errno;
    }
    throw std::system_error(err, std::generic_category());
}

SpoolFile::~SpoolFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SpoolFile::append(std::string_view bytes) {
    if (failed_ || bytes.empty()) {
        return;
    }
    if (batch_.size() + bytes.size() > kBatchBytes) {
        flush();
        if (bytes.size() >= kBatchBytes) {
            // Large enough to go out as it is, without a copy through the batch.
            try {
                WriteAll(fd_, {bytes}, {}, &fileSize_);
            } catch (...) {
                failed_ = true;
                throw;
            }
            return;
        }
    }
    if (batch_.capacity() < kBatchBytes) {
        batch_.reserve(kBatchBytes);
    }
    batch_.append(bytes);
}

void SpoolFile::flush() {
    if (failed_ || batch_.empty()) {
        return;
    }
    try {
        WriteAll(fd_, {batch_}, {}, &fileSize_);
    } catch (...) {
        failed_ = true;
        batch_.clear();
        batch_.shrink_to_fit();
        throw;
    }
    batch_.clear();
}

void SpoolFile::copyTo(int out, const WriteFn& write) const {
    CopyToEnd(fd_, fileSize_, out, write);
}

void SpoolFile::copyRangeTo(int out, std::uint64_t from, std::uint64_t to, const WriteFn& write) const {
    CopyRangeToEnd(fd_, from, std::min(to, fileSize_), out, write);
}

}  // namespace quelt
