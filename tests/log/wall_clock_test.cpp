// The wall clock's offset follows the time zone the machine is set to.

#include "log/wall_clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace quelt {
namespace {

// Sets TZ for the test and puts the old value back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

TEST(WallClockTest, OffsetOfTheZone) {
    // POSIX zones count west of UTC: "QLT-5:30" is five and a half hours east.
    const struct {
        const char* zone;
        std::int32_t offset;
    } cases[] = {{"UTC0", 0}, {"QLT-5:30", 5 * 3600 + 1800}, {"QLT3", -3 * 3600}};
    for (const auto& c : cases) {
        ZoneGuard zone(c.zone);
        const WallTime t = CurrentWallTime();
        EXPECT_EQ(t.offsetSeconds, c.offset) << c.zone;
        // The same instant as time(2) gives, whichever zone.
        EXPECT_NEAR(static_cast<double>(t.utcMicros / 1'000'000), static_cast<double>(::time(nullptr)), 2.0);
    }
}

}  // namespace
}  // namespace quelt
