#pragma once
// Local date and time, and the three fixed renderings of it (English AM/PM whatever the locale).

#include <string>

namespace quelt {

struct LocalTime {
    int year = 2000;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    int hour = 0;   // 0 to 23
    int minute = 0;
    int second = 0;
    // How far into its second, 0 to 999: no text shows it; it tells when the texts change next.
    int millisecond = 0;
};

LocalTime CurrentLocalTime();

// "hh:mm:ss AM mm/dd/yyyy", the clock label: "02:05:09 PM 03/07/2024".
std::string ClockText(const LocalTime& t);
// "mm/dd/yyyy hh:mm:ss AM", the run stamp of a receive log block: "03/07/2024 09:05:03 AM".
std::string RunStamp(const LocalTime& t);
// "hh:mm:ss AM", the closing time of a receive log block: "09:06:10 AM".
std::string ClosingTime(const LocalTime& t);

}  // namespace quelt
