#include "log/time_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>

namespace quelt {
namespace {

struct TimeCase {
    LocalTime t;
    const char* clock;
    const char* runStamp;
    const char* closing;
};

TEST(TimeText, TwelveHourClockInAllThreeRenderings) {
    const TimeCase cases[] = {
        {{2024, 3, 7, 14, 5, 9}, "02:05:09 PM 03/07/2024", "03/07/2024 02:05:09 PM", "02:05:09 PM"},
        {{2024, 3, 7, 9, 5, 3}, "09:05:03 AM 03/07/2024", "03/07/2024 09:05:03 AM", "09:05:03 AM"},
        {{2024, 1, 1, 0, 30, 0}, "12:30:00 AM 01/01/2024", "01/01/2024 12:30:00 AM", "12:30:00 AM"},
        {{2024, 1, 1, 0, 0, 0}, "12:00:00 AM 01/01/2024", "01/01/2024 12:00:00 AM", "12:00:00 AM"},
        {{2024, 6, 15, 12, 0, 0}, "12:00:00 PM 06/15/2024", "06/15/2024 12:00:00 PM", "12:00:00 PM"},
        {{2024, 6, 15, 12, 59, 59}, "12:59:59 PM 06/15/2024", "06/15/2024 12:59:59 PM", "12:59:59 PM"},
        {{2024, 6, 15, 11, 59, 59}, "11:59:59 AM 06/15/2024", "06/15/2024 11:59:59 AM", "11:59:59 AM"},
        {{2024, 6, 15, 13, 0, 0}, "01:00:00 PM 06/15/2024", "06/15/2024 01:00:00 PM", "01:00:00 PM"},
        {{1999, 12, 31, 23, 59, 59}, "11:59:59 PM 12/31/1999", "12/31/1999 11:59:59 PM", "11:59:59 PM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clock);
        EXPECT_EQ(ClockText(c.t), c.clock);
        EXPECT_EQ(RunStamp(c.t), c.runStamp);
        EXPECT_EQ(ClosingTime(c.t), c.closing);
    }
    EXPECT_EQ(RunStamp({2024, 3, 7, 9, 5, 3}).size(), 22u);
    EXPECT_EQ(ClosingTime({2024, 3, 7, 9, 6, 10}).size(), 11u);
}

TEST(TimeText, CurrentLocalTimeFollowsTheTimeZone) {
    // In UTC the local fields are those of gmtime; a wrong month or year offset shows here.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    const std::time_t before = std::time(nullptr);
    const LocalTime t = CurrentLocalTime();
    // time() reads a coarse clock that may trail the one the time text reads by a tick.
    const std::time_t after = std::time(nullptr) + 1;
    bool matched = false;
    for (std::time_t s = before; s <= after; ++s) {
        std::tm g{};
        gmtime_r(&s, &g);
        matched = matched || (t.year == g.tm_year + 1900 && t.month == g.tm_mon + 1 && t.day == g.tm_mday &&
                              t.hour == g.tm_hour && t.minute == g.tm_min && t.second == g.tm_sec);
    }
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_TRUE(matched);
}

}  // namespace
}  // namespace quelt
