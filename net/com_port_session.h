#pragma once
// One end of a Telnet connection that carries a serial line (RFC 2217, COM-PORT-OPTION), with no
// socket of its own: bytes in, data and answers out, so that every exchange can be tested and fuzzed
// as bytes.
//
// Both ends offer BINARY and SUPPRESS-GO-AHEAD both ways, so that every byte value passes unchanged
// (IAC doubled) and nothing waits for a go-ahead; COM-PORT-OPTION is taken both ways; every other
// option is refused. A client sends this port's baud rate, data bits, parity and stop bits once the
// server has agreed to COM-PORT-OPTION, and again on every change; the server's acknowledgements say
// what it set. A server takes what a client sets and acknowledges it (a request for the value in use
// is answered with it), answers the line controls (flow control none, DTR, RTS and BREAK as set),
// the modem and line state polls, the masks and purges, and its signature. Either end honours the
// other's FLOWCONTROL-SUSPEND and -RESUME.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/line_view.h"
#include "net/telnet.h"
#include "net/telnet_options.h"
#include "serial/line_settings.h"

namespace quelt {

class ComPortSession {
public:
    enum class Role : std::uint8_t { Client, Server };
    enum class Event : std::uint8_t {
        ComPortOn,       // client: the server takes line settings from now on
        ComPortRefused,  // client: the server does not take line settings
        BinaryRefused,   // the far end does not carry bytes unchanged one way or the other
        FarEndSet,       // farEnd() changed
        Suspend,         // the far end asks this end to hold the data it sends
        Resume,          // ... and to go on with it
    };
    struct Result {
        std::string data;   // data received, IAC undoubled
        std::string reply;  // to send back at once: answers and acknowledgements
        std::vector<Event> events;
    };

    // What this end gives as its signature when asked.
    static constexpr std::string_view kSignatureText = "QUELT Data Software";

    ComPortSession(Role role, const LineSettings& ours);

    // What this end sends first, once connected.
    std::string greeting();
    // Takes received bytes, any part of the stream; appends to `out`.
    void receive(std::string_view bytes, Result& out);
    // This port's settings changed: a client tells the server (now, or once it agrees to the
    // option), appending to `out`.
    void setLine(const LineSettings& ours, std::string& out);
    // Data to send, IAC doubled.
    static void encode(std::string_view data, std::string& out) { telnet::AppendEscaped(out, data); }

    // Client: what the server says it set, since the settings were last sent. Server: what the
    // client set.
    const LineView& farEnd() const { return farEnd_; }
    bool comPortOn() const;
    bool suspended() const { return suspended_; }

private:
    void negotiation(const telnet::Command& command, Result& out);
    void subnegotiation(const telnet::Command& command, Result& out);
    void serverCommand(std::uint8_t code, std::string_view value, Result& out);
    void clientCommand(std::uint8_t code, std::string_view value, Result& out);
    void sendSettings(std::string& out) const;
    StopBits ourStop() const;

    Role role_;
    LineSettings ours_;
    telnet::Reader reader_;
    telnet::Options options_;
    LineView farEnd_;
    bool suspended_ = false;
    // The line controls a client set on the server, answered as set.
    std::uint8_t dtr_ = 8;   // DTR on
    std::uint8_t rts_ = 11;  // RTS on
    std::uint8_t brk_ = 6;   // BREAK off
    std::uint8_t lineMask_ = 0;
    std::uint8_t modemMask_ = 255;
};

}  // namespace quelt
