#include "log/time_text.h"

#include <cstdio>
#include <ctime>

namespace quelt {

namespace {

// The hours that begin at midnight and at noon both read 12 on the 12-hour clock.
int TwelveHour(int hour) {
    const int h = hour % 12;
    return h == 0 ? 12 : h;
}

// Fixed English designators: the texts are part of the log's format, so the locale must not change them.
const char* Designator(int hour) {
    return hour < 12 ? "AM" : "PM";
}

std::string TimeOfDay(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", TwelveHour(t.hour), t.minute, t.second,
                  Designator(t.hour));
    return buf;
}

std::string Date(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year);
    return buf;
}

}  // namespace

LocalTime CurrentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

std::string ClockText(const LocalTime& t) {
    return TimeOfDay(t) + " " + Date(t);
}

std::string RunStamp(const LocalTime& t) {
    return Date(t) + " " + TimeOfDay(t);
}

std::string ClosingTime(const LocalTime& t) {
    return TimeOfDay(t);
}

}  // namespace quelt
