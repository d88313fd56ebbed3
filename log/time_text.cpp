#include "log/time_text.h"

#include <charconv>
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

// Fixed-width decimal fields without printf-style formatting: the clock is rendered on every tick,
// at 1 ms while Receiving, and a format parser would be most of a tick's cost.
void AppendDigits(std::string& out, int value, int width) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value < 0 ? 0 : value).ptr;
    for (auto n = end - digits; n < width; ++n)
        out.push_back('0');
    out.append(digits, end);
}

void AppendTimeOfDay(std::string& out, const LocalTime& t) {
    AppendDigits(out, TwelveHour(t.hour), 2);
    out.push_back(':');
    AppendDigits(out, t.minute, 2);
    out.push_back(':');
    AppendDigits(out, t.second, 2);
    out.push_back(' ');
    out.append(Designator(t.hour));
}

void AppendDate(std::string& out, const LocalTime& t) {
    AppendDigits(out, t.month, 2);
    out.push_back('/');
    AppendDigits(out, t.day, 2);
    out.push_back('/');
    AppendDigits(out, t.year, 4);
}

}  // namespace

LocalTime CurrentLocalTime() {
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const std::time_t now = wall.tv_sec;
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.millisecond = static_cast<int>(wall.tv_nsec / 1'000'000);
    return t;
}

std::string ClockText(const LocalTime& t) {
    std::string out;
    out.reserve(22);
    AppendTimeOfDay(out, t);
    out.push_back(' ');
    AppendDate(out, t);
    return out;
}

std::string RunStamp(const LocalTime& t) {
    std::string out;
    out.reserve(22);
    AppendDate(out, t);
    out.push_back(' ');
    AppendTimeOfDay(out, t);
    return out;
}

std::string ClosingTime(const LocalTime& t) {
    std::string out;
    out.reserve(11);
    AppendTimeOfDay(out, t);
    return out;
}

}  // namespace quelt
