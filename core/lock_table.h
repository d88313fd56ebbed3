#pragma once
// Which controls a mode locks. Idle unlocks everything but Close Port; Sending and Receiving lock
// both start buttons, the five setting menus and the interval, and Receiving the file name too.
// Answering (the port is the scale window's) locks what Sending locks: the port is in use, and
// Close Port ends the scale's run. A port item stays greyed once its probe failed, whatever the mode.

#include <array>

#include "core/form_state.h"

namespace quelt {

EnabledFlags LockTable(Mode mode, const std::array<bool, 4>& portAvailable);

}  // namespace quelt
