#pragma once
// The few file operations the receive log is built from: whole writes that survive partial writes
// and signals, and a copy from one file to the end of another. Failures throw std::system_error.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace quelt {

// Stands in for ::writev; tests swap it to fill a disk at a chosen byte.
using WriteFn = std::function<ssize_t(int fd, const iovec* parts, int count)>;

// Every byte of every part goes to `fd`, in order, with as few calls as the kernel allows.
// An empty `write` means ::writev. Throws std::system_error with the errno of the failed call;
// what was written before the failure stays written, and `*written` (when given) counts it.
void WriteAll(int fd, std::initializer_list<std::string_view> parts, const WriteFn& write = {},
              std::uint64_t* written = nullptr);

// Appends the first `size` bytes of `in` (read from offset 0) to the end of `out`. Uses the
// kernel's copy when `write` is empty and the two files allow it, else reads and writes through
// `write`. `out` may be open with O_APPEND; it is open with it again afterwards.
void CopyToEnd(int in, std::uint64_t size, int out, const WriteFn& write = {});
// The same for the bytes [from, to) of `in`, so that a long copy can be done a slice at a time.
void CopyRangeToEnd(int in, std::uint64_t from, std::uint64_t to, int out, const WriteFn& write = {});

}  // namespace quelt
