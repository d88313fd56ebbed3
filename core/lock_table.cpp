#include "core/lock_table.h"

namespace quelt {

EnabledFlags LockTable(Mode mode, const std::array<bool, 4>& portAvailable) {
    const bool idle = mode == Mode::Idle;
    EnabledFlags e;
    e.cmd_Send = idle;
    e.cmd_Receive = idle;
    e.cmd_Close = !idle;
    e.Port_Menu = idle;
    e.Baud_Menu = idle;
    e.Parity_Menu = idle;
    e.Databits_Menu = idle;
    e.Stream_Menu = idle;
    e.txt_Time = idle;
    e.txtFileName = mode != Mode::Receiving;
    e.Port = portAvailable;
    return e;
}

}  // namespace quelt
