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

std::string SettingsText(std::int32_t baud, char parity, int dataBits, int stopBits) {
    return std::to_string(baud) + ',' + parity + ',' + std::to_string(dataBits) + ',' +
           std::to_string(stopBits);
}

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

PtyKeeps ProbePtyKeeps(int slaveFd) {
    termios before{};
    if (::tcgetattr(slaveFd, &before) != 0)
        return {};
    termios trial = before;
    trial.c_cflag = (trial.c_cflag & ~CSIZE) | CS7 | PARENB;
    termios after{};
    const bool read = ::tcsetattr(slaveFd, TCSANOW, &trial) == 0 && ::tcgetattr(slaveFd, &after) == 0;
    ::tcsetattr(slaveFd, TCSANOW, &before);
    if (!read)
        return {};
    return PtyKeeps{(after.c_cflag & PARENB) != 0, (after.c_cflag & CSIZE) == CS7};
}

FarEndView ViewOf(const termios& t, PtyKeeps keeps) {
    FarEndView view;
    view.baud = BaudOfSpeed(::cfgetospeed(&t));
    if (keeps.parityEnable)
        view.parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    else if ((t.c_cflag & PARODD) != 0)
        view.parity = 'O';
    if (keeps.dataBits) {
        switch (t.c_cflag & CSIZE) {
            case CS5:
                view.dataBits = 5;
                break;
            case CS6:
                view.dataBits = 6;
                break;
            case CS7:
                view.dataBits = 7;
                break;
            default:
                view.dataBits = 8;
                break;
        }
    }
    view.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return view;
}

bool ApplyLine(termios& t, const LineSettings& line) {
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= line.dataBits == 7 ? CS7 : CS8;
    if (line.parity != 'N')
        t.c_cflag |= PARENB;
    if (line.parity == 'O')
        t.c_cflag |= PARODD;
    const auto speed = SpeedOfBaud(line.baud);
    if (!speed)
        return false;
    ::cfsetispeed(&t, *speed);
    ::cfsetospeed(&t, *speed);
    return true;
}

std::optional<std::string> MismatchText(const FarEndView& far, const LineSettings& ours) {
    const bool differs = (far.baud && *far.baud != ours.baud) || (far.parity && *far.parity != ours.parity) ||
                         (far.dataBits && *far.dataBits != ours.dataBits);
    if (!differs)
        return std::nullopt;
    return "far end set " +
           SettingsText(far.baud.value_or(ours.baud), far.parity.value_or(ours.parity),
                        far.dataBits.value_or(ours.dataBits), far.stopBits) +
           "; this port runs " + SettingsText(ours.baud, ours.parity, ours.dataBits, ours.stopBits);
}

}  // namespace quelt
