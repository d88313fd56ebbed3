#pragma once
// The line settings that the far end of a virtual port sets on its tty, as far as a pseudo-terminal
// carries them, and the words that say when they differ from the port's own.
//
// A pseudo-terminal carries the baud rate of what it is given and nothing else of the line: Linux
// forces 8 data bits and clears the parity-enable flag on every change (some kernels refuse other
// values outright), yet keeps a stray odd-parity flag. So only the rate is read back and compared;
// parity and data bits cannot be seen on a pty, and are never reported.

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "serial/line_settings.h"

namespace quelt {

// The far end's rate as the terminal shows it; empty for a rate with no number we know.
std::optional<std::int32_t> FarEndBaud(const termios& t);

// Sets the rate of `line` in `t`, the only setting a pseudo-terminal carries; false when the rate
// has no terminal speed (`t` is then left as it was).
bool ApplyBaud(termios& t, const LineSettings& line);

// "far end set 9600 baud; this port runs 1200 baud" when the far end's rate is known and differs
// from `ours`; empty otherwise.
std::optional<std::string> MismatchText(std::optional<std::int32_t> farBaud, const LineSettings& ours);

// The number of a terminal speed constant, and back; empty when there is none.
std::optional<std::int32_t> BaudOfSpeed(speed_t speed);
std::optional<speed_t> SpeedOfBaud(std::int32_t baud);

}  // namespace quelt
