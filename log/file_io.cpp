#include "log/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace quelt {

namespace {

[[noreturn]] void ThrowErrno(int err) {
    throw std::system_error(err, std::generic_category());
}

ssize_t CallWrite(const WriteFn& write, int fd, const iovec* parts, int count) {
    return write ? write(fd, parts, count) : ::writev(fd, parts, count);
}

// The kernel copies without passing the bytes through this process. It refuses a target open for
// appending, so the offset is given explicitly for the copy and O_APPEND put back afterwards.
// Returns the offset in `in` up to which it copied; the caller copies the rest by hand when the
// kernel declines.
std::uint64_t KernelCopy(int in, std::uint64_t from, std::uint64_t to, int out) {
    const int flags = ::fcntl(out, F_GETFL);
    if (flags < 0) {
        return from;
    }
    off_t outOffset = ::lseek(out, 0, SEEK_END);
    if (outOffset < 0 || ::fcntl(out, F_SETFL, flags & ~O_APPEND) != 0) {
        return from;
    }
    off_t inOffset = static_cast<off_t>(from);
    int failure = 0;
    while (static_cast<std::uint64_t>(inOffset) < to) {
        const std::uint64_t left = to - static_cast<std::uint64_t>(inOffset);
        const ssize_t n =
            ::copy_file_range(in, &inOffset, out, &outOffset,
                              static_cast<std::size_t>(std::min<std::uint64_t>(left, 1u << 30)), 0);
        if (n > 0) {
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Not every pair of file systems takes the kernel's copy; those refusals are no failure.
        if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF) {
            failure = errno;
        }
        break;
    }
    // A descriptor left without O_APPEND would let a later write land before the end.
    if (::fcntl(out, F_SETFL, flags) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        ThrowErrno(failure);
    }
    return static_cast<std::uint64_t>(inOffset);
}

}  // namespace

void WriteAll(int fd, std::initializer_list<std::string_view> list, const WriteFn& write,
              std::uint64_t* written) {
    constexpr std::size_t kMaxParts = 8;
    iovec parts[kMaxParts];
    std::size_t count = 0;
    for (std::string_view p : list) {
        if (!p.empty()) {
            if (count == kMaxParts) {
                ThrowErrno(EINVAL);
            }
            parts[count++] = {const_cast<char*>(p.data()), p.size()};
        }
    }
    std::size_t first = 0;
    while (first < count) {
        const ssize_t n = CallWrite(write, fd, parts + first, static_cast<int>(count - first));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        if (n == 0) {
            ThrowErrno(EIO);
        }
        if (written) {
            *written += static_cast<std::uint64_t>(n);
        }
        auto done = static_cast<std::size_t>(n);
        while (first < count && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < count) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
}

void CopyToEnd(int in, std::uint64_t size, int out, const WriteFn& write) {
    CopyRangeToEnd(in, 0, size, out, write);
}

void CopyRangeToEnd(int in, std::uint64_t from, std::uint64_t to, int out, const WriteFn& write) {
    if (from >= to) {
        return;
    }
    std::uint64_t done = write ? from : KernelCopy(in, from, to, out);
    if (done == to) {
        return;
    }
    std::vector<char> buffer(std::min<std::uint64_t>(to - done, 256 * 1024));
    while (done < to) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - done, buffer.size()));
        const ssize_t n = ::pread(in, buffer.data(), want, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ThrowErrno(errno);
        }
        if (n == 0) {
            ThrowErrno(EIO);  // the spool is shorter than what was put into it
        }
        WriteAll(out, {std::string_view(buffer.data(), static_cast<std::size_t>(n))}, write);
        done += static_cast<std::uint64_t>(n);
    }
}

}  // namespace quelt
