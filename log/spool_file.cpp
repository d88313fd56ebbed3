#include "log/spool_file.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <stdlib.h>
#include <sys/stat.h>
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

std::uint64_t SpoolFile::discard(std::uint64_t bytes) {
    if (fileSize_ == 0 || bytes == 0) {
        return 0;  // nothing of it holds any room
    }
    failed_ = true;
    batch_.clear();
    batch_.shrink_to_fit();
    const std::uint64_t keep = fileSize_ - std::min(bytes, fileSize_);
    if (keep == fileSize_ || ::ftruncate(fd_, static_cast<off_t>(keep)) != 0) {
        return 0;
    }
    const std::uint64_t freed = fileSize_ - keep;
    fileSize_ = keep;
    return freed;
}

bool SpoolFile::release(std::uint64_t from, std::uint64_t to) {
    to = std::min(to, fileSize_);
    if (from >= to) {
        return true;
    }
    return ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                       static_cast<off_t>(to - from)) == 0;
}

std::string SpoolFile::read(std::uint64_t offset, std::size_t n) const {
    std::string bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd_, bytes.data() + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

dev_t SpoolFile::device() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_dev : dev_t(-1);
}

void SpoolFile::copyTo(int out, const WriteFn& write) const {
    CopyToEnd(fd_, fileSize_, out, write);
}

void SpoolFile::copyRangeTo(int out, std::uint64_t from, std::uint64_t to, const WriteFn& write) const {
    CopyRangeToEnd(fd_, from, std::min(to, fileSize_), out, write);
}

}  // namespace quelt
