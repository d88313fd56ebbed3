#pragma once
// The window's own port logic on top of the serial control: settings, open, close, probe, poll.

#include <cstdint>
#include <string_view>

#include "core/form_state.h"
#include "serial/comm_control.h"
#include "serial/line_settings.h"

namespace quelt {

// Rebuilds ComSettings, hands it to the control and opens the port. Throws CommError.
void OpenPort(FormState& form, CommControl& comm);
// Closes the port without asking whether it is open. Throws CommError.
void ClosePort(CommControl& comm);
// Sets CommPort n, then probes it: opens and closes it. A failure shows in lbl_Com and marks the
// port unavailable for good (its menu item greys out) with the reason in portProblem; it is caught
// here and nowhere else.
void SelectPort(FormState& form, CommControl& comm, std::int16_t n);
// Stores a Baud Rate, Parity or Databits menu item's value; nothing else.
void SelectLineSetting(FormState& form, LineField field, std::string_view value);
// Moves at most one waiting character from the control to the end of stream. The views are not
// touched: they follow stream on the next tick. Inline: it runs once for every received character.
inline void ReceivePoll(FormState& form, CommControl& comm) {
    comm.setInputLen(1);
    if (comm.inBufferCount() == 0)
        return;
    comm.appendInput(form.stream);
}
// The poll of the control's event: everything waiting, in one call. The control raises an event
// for every character that arrived and the events run one after another in the same turn, each
// taking the oldest character; taking them together leaves stream as those events would have left
// it, and the events of characters already taken are not raised.
inline void ReceiveArrived(FormState& form, CommControl& comm) {
    comm.setInputLen(0);
    if (comm.inBufferCount() == 0)
        return;
    comm.appendInput(form.stream);
}

}  // namespace quelt
