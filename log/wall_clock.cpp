#include "log/wall_clock.h"

#include <time.h>

namespace quelt {

WallTime CurrentWallTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return WallTime{std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000,
                    static_cast<std::int32_t>(local.tm_gmtoff)};
}

}  // namespace quelt
