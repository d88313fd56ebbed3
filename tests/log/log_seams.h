#pragma once
// Stand-ins for the receive log's clock, disk and sync, for tests that must not sleep or fill a disk.

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "log/receive_log_run.h"

namespace quelt::testing {

struct FakeSteadyClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    void advance(std::chrono::milliseconds ms) { now += ms; }
    auto fn() {
        return [this] { return now; };
    }
};

// A disk with `room` bytes left: writes go to the real file up to it, the one at the edge in part,
// and every later one fails with ENOSPC until room is given back.
struct FillingDisk {
    std::uint64_t room = UINT64_MAX;
    int writes = 0;
    WriteFn fn() {
        return [this](int fd, const iovec* parts, int count) -> ssize_t {
            ++writes;
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            std::vector<iovec> cut;
            std::uint64_t left = room;
            for (int i = 0; i < count && left > 0; ++i) {
                iovec p = parts[i];
                p.iov_len = std::min<std::uint64_t>(p.iov_len, left);
                left -= p.iov_len;
                cut.push_back(p);
            }
            const ssize_t n = ::writev(fd, cut.data(), static_cast<int>(cut.size()));
            if (n > 0 && room != UINT64_MAX) {
                room -= static_cast<std::uint64_t>(n);
            }
            return n;
        };
    }
};

}  // namespace quelt::testing
