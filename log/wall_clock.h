#pragma once
// The wall clock with the machine's offset from UTC at this moment, for the start of a run in a capture
// header and the time stamps of an echo (encoding/iso_time.h writes them).

#include "encoding/iso_time.h"

namespace quelt {

WallTime CurrentWallTime();

}  // namespace quelt
