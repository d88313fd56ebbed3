#include "encoding/iso_time.h"

#include <chrono>
#include <cstdio>

namespace quelt {

namespace {

using std::chrono::days;
using std::chrono::microseconds;
using std::chrono::sys_days;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// An offset beyond a day is no time zone's.
constexpr std::int32_t kMaxOffsetSeconds = 24 * 3600 - 60;

bool Digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
    if (at + n > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::string IsoTime(const WallTime& t, int fractionDigits) {
    const microseconds local{t.utcMicros + std::int64_t{t.offsetSeconds} * kMicrosPerSecond};
    const auto day = std::chrono::floor<days>(local);
    const std::chrono::year_month_day date{sys_days{day}};
    const std::int64_t micros = (local - day).count();
    const std::int64_t seconds = micros / kMicrosPerSecond;

    char text[48];
    int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                          static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                          static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                          static_cast<int>(seconds % 60));
    std::string out(text, static_cast<std::size_t>(n));
    if (fractionDigits > 0) {
        const int digits = fractionDigits > 6 ? 6 : fractionDigits;
        std::int64_t fraction = micros % kMicrosPerSecond;
        for (int i = digits; i < 6; ++i) {
            fraction /= 10;
        }
        n = std::snprintf(text, sizeof text, ".%0*lld", digits, static_cast<long long>(fraction));
        out.append(text, static_cast<std::size_t>(n));
    }
    const std::int32_t offset = t.offsetSeconds < 0 ? -t.offsetSeconds : t.offsetSeconds;
    n = std::snprintf(text, sizeof text, "%c%02d:%02d", t.offsetSeconds < 0 ? '-' : '+', offset / 3600,
                      offset / 60 % 60);
    out.append(text, static_cast<std::size_t>(n));
    return out;
}

std::optional<WallTime> ParseIsoTime(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!Digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !Digits(text, 5, 2, month) ||
        text[7] != '-' || !Digits(text, 8, 2, day) || text[10] != 'T' || !Digits(text, 11, 2, hour) ||
        text[13] != ':' || !Digits(text, 14, 2, minute) || text[16] != ':' || !Digits(text, 17, 2, second)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    std::int64_t fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            if (at - first < 6) {
                fraction = fraction * 10 + (text[at] - '0');
            }
            ++at;
        }
        const std::size_t count = at - first;
        if (count == 0 || count > 9) {
            return std::nullopt;
        }
        for (std::size_t i = count; i < 6; ++i) {
            fraction *= 10;
        }
    }
    std::int32_t offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int hours = 0, minutes = 0;
        if (!Digits(text, at + 1, 2, hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !Digits(text, at + 4, 2, minutes) || minutes > 59) {
            return std::nullopt;
        }
        offset = (hours * 3600 + minutes * 60) * (text[at] == '-' ? -1 : 1);
        if (offset > kMaxOffsetSeconds || offset < -kMaxOffsetSeconds) {
            return std::nullopt;
        }
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    const std::int64_t localSeconds = std::int64_t{sys_days{date}.time_since_epoch().count()} * 86400 +
                                      std::int64_t{hour} * 3600 + minute * 60 + second;
    return WallTime{(localSeconds - offset) * kMicrosPerSecond + fraction, offset};
}

}  // namespace quelt
