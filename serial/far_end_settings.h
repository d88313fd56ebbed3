#pragma once
// The line settings that the far end of a virtual port sets on its tty, as far as a pseudo-terminal
// shows them, and the words that say when they differ from the port's own.
//
// A Linux pseudo-terminal keeps the baud rate and the odd-parity flag of what it is given, but forces
// 8 data bits and clears the parity-enable flag on every change. So the rate is always compared,
// odd parity shows as 'O', and data bits and the other parities are compared only on a system whose
// pseudo-terminals keep them (probed once per terminal). A field that cannot be seen is never
// reported as a difference.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "serial/line_settings.h"

namespace quelt {

// Which of the fields a pseudo-terminal keeps; probed on the slave, whose settings are restored.
struct PtyKeeps {
    bool parityEnable = false;
    bool dataBits = false;
};
PtyKeeps ProbePtyKeeps(int slaveFd);

// The far end's settings as the terminal shows them; an empty field could not be seen.
struct FarEndView {
    std::optional<std::int32_t> baud;  // empty for a rate with no number we know
    std::optional<char> parity;
    std::optional<int> dataBits;
    int stopBits = 1;
    bool operator==(const FarEndView&) const = default;
};
FarEndView ViewOf(const termios& t, PtyKeeps keeps);

// Sets rate, parity, data bits and one stop bit of `line` in `t`; false when the rate has no
// terminal speed (the speed is then left as it was).
bool ApplyLine(termios& t, const LineSettings& line);

// "far end set 9600,N,8,1; this port runs 1200,N,8,1" when a field that can be seen differs from
// `ours`; fields that cannot be seen are written as ours. Empty when nothing visible differs.
std::optional<std::string> MismatchText(const FarEndView& far, const LineSettings& ours);

// The number of a terminal speed constant, and back; empty when there is none.
std::optional<std::int32_t> BaudOfSpeed(speed_t speed);
std::optional<speed_t> SpeedOfBaud(std::int32_t baud);

}  // namespace quelt
