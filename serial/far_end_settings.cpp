#include "serial/far_end_settings.h"

#include <array>
#include <utility>

namespace quelt {

namespace {

constexpr std::array<std::pair<speed_t, std::int32_t>, 31> kSpeeds{{
    {B50, 50},
    {B75, 75},
    {B110, 110},
    {B134, 134},
    {B150, 150},
    {B200, 200},
    {B300, 300},
    {B600, 600},
    {B1200, 1200},
    {B1800, 1800},
    {B2400, 2400},
    {B4800, 4800},
    {B9600, 9600},
    {B19200, 19200},
    {B38400, 38400},
    {B57600, 57600},
    {B115200, 115200},
    {B230400, 230400},
    {B460800, 460800},
    {B500000, 500000},
    {B576000, 576000},
    {B921600, 921600},
    {B1000000, 1000000},
    {B1152000, 1152000},
    {B1500000, 1500000},
    {B2000000, 2000000},
    {B2500000, 2500000},
    {B3000000, 3000000},
    {B3500000, 3500000},
    {B4000000, 4000000},
    {B0, 0},
}};

}  // namespace

std::optional<std::int32_t> BaudOfSpeed(speed_t speed) {
    for (const auto& [constant, baud] : kSpeeds)
        if (constant == speed && baud > 0)
            return baud;
    return std::nullopt;
}

std::optional<speed_t> SpeedOfBaud(std::int32_t baud) {
    for (const auto& [constant, number] : kSpeeds)
        if (number == baud && baud > 0)
            return constant;
    return std::nullopt;
}

std::optional<std::int32_t> FarEndBaud(const termios& t) {
    return BaudOfSpeed(::cfgetospeed(&t));
}

bool ApplyBaud(termios& t, const LineSettings& line) {
    const auto speed = SpeedOfBaud(line.baud);
    if (!speed)
        return false;
    ::cfsetispeed(&t, *speed);
    ::cfsetospeed(&t, *speed);
    return true;
}

std::optional<std::string> MismatchText(std::optional<std::int32_t> farBaud, const LineSettings& ours) {
    if (!farBaud || *farBaud == ours.baud)
        return std::nullopt;
    return "far end set " + std::to_string(*farBaud) + " baud; this port runs " + std::to_string(ours.baud) +
           " baud";
}

}  // namespace quelt
