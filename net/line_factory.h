#pragma once
// Every line a front end can hold, made from its text in one place: a device path (through the
// QSerialPort control), a virtual port of the program's own, or the network line (a client for
// tcp:, socket:// and rfc2217://, a server for listen:, net/net_address.h). The front ends ask the
// line only what serial/line_control.h offers, so a new transport is its control in serial/ or
// net/, its row in the transports' table, and one more case here.

#include <memory>
#include <string>

#include "serial/line_control.h"

namespace quelt {

struct LineChoice {
    // A device path or a network device text (tcp:, socket://, rfc2217://, listen:); empty for a
    // virtual port.
    std::string port{};
    std::string link{};  // for a virtual port: the link to its slave, or empty
    // For the network line: its settings until the caller sets its own.
    std::string settings = "1200,N,8,1";
    bool rfc2217Server = false;  // for listen: answer RFC 2217
    bool paced = true;           // for the network line: at the baud rate, or each write whole at once
};

// The line `choice` names, not opened yet; every COM number of a device names that one device.
// Throws CommError (the device text, and why) when it cannot be made: a virtual port whose pair or
// link cannot be made, a text that starts as a network address and is none.
std::unique_ptr<LineControl> MakeLine(const LineChoice& choice);

}  // namespace quelt
