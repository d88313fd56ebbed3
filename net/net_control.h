#pragma once
// The network line as a serial control: a TCP client (tcp:, socket://, rfc2217://) or a server
// that hosts connect to (listen:), raw or speaking RFC 2217. Callers see what they see of the other
// controls: OnComm once per arrived byte, raised from the event loop (at most 64 KiB of events a
// turn, never from inside itself); InputLen 0 takes all; what arrived stays readable after a close
// until the next open; Output is taken whole or Skipped beyond about a second of line time, and
// goes out at the line's baud rate; onPortLost once when the line goes.
//
// The network is not a serial line in one way: a peer can send far faster than any baud rate. So
// once 4 MiB wait unread, the control reads no more until Input has taken half of them; the
// peer's writes then wait in the network (nothing is lost) and memory stays bounded.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/net_address.h"
#include "net/paced_sender.h"
#include "serial/line_control.h"
#include "serial/receive_queue.h"

namespace quelt {

using NetNotice = LineNotice;

// How output leaves: Line at the run's baud rate, each byte at its deadline, as from a device server
// that bridges a serial line; None whole and at once, as from an indicator with its own Ethernet
// port, where no serial line stands between it and the network.
enum class NetPace : std::uint8_t { Line, None };

class NetControl : public QObject, public LineControl {
public:
    static constexpr std::int64_t kReceiveHold = 4 * 1024 * 1024;

    // The port number is kept for the callers' sake only: every number names the same line.
    void setCommPort(std::int16_t n) override;
    // While open the new settings take effect at once, as on the serial controls; a text that does
    // not parse then leaves the line as it is and throws.
    void setSettings(const std::string& settings) override;
    std::int16_t commPort() const override { return commPort_; }
    void setInputLen(std::int16_t n) override;
    std::int64_t inBufferCount() const override { return received_.waiting(); }
    std::string input() override;
    void appendInput(std::string& text) override;
    // The address text: "tcp:10.0.0.5:4001", "listen:127.0.0.1:4001".
    std::string devicePath() const override { return address_.text(); }

    const NetAddress& address() const { return address_; }
    // The settings text the next open uses (while open, the one in use); "1200,N,8,1" until set.
    std::string settings() const { return settings_; }
    // From now on, for every peer; Line unless set.
    void setPace(NetPace pace);
    NetPace pace() const { return pace_; }
    // What the status bar says of the line: "connected to 10.0.0.5:4001",
    // "listening on 127.0.0.1:4001, 1 host".
    std::string statusText() const override = 0;
    // Characters handed to Output that are not on the network yet, for every peer together; a front
    // end that ends the program waits for 0 so that the last stream leaves whole.
    std::int64_t pendingOutput() const override = 0;
    // A stop: drops the Output texts not begun on the line, for every peer, and returns the most
    // bytes dropped for one; the text on its way goes out whole, so no peer gets half of one.
    std::int64_t discardUnsent() override = 0;

    // onSettingsMismatch is raised when a far end's line settings (RFC 2217) differ from this
    // port's: "far end set 9600,N,8,1; this port runs 1200,N,8,1" (a server puts the host first:
    // "host 127.0.0.1:50312: far end set ..."). onStatusChanged is raised for a connection made or
    // gone, a host come or gone, the server listening.

protected:
    NetControl(NetAddress address, QObject* parent);

    // Room the receive queue has left; reading stops at 0 and resumeReading() is called (from the
    // event loop) once Input has taken half of what waits.
    std::int64_t receiveRoom();
    virtual void resumeReading() = 0;
    // The open line takes new settings.
    virtual void applyLine(const LineSettings& line) = 0;
    // The peers' output takes pace().
    virtual void applyPace() = 0;
    // The settings an open starts with; throws CommError when the text is not valid, or when the
    // port is open already.
    LineSettings lineToOpen() const;
    // A new open: nothing of before waits, and reading goes on if it had stopped.
    void clearReceived();
    void notice(NetNotice kind, const std::string& message) const;
    void statusChanged() const;

    NetAddress address_;
    std::int16_t commPort_ = 1;
    std::int16_t inputLen_ = 0;
    std::string settings_ = "1200,N,8,1";
    NetPace pace_ = NetPace::Line;
    ReceiveQueue received_;

private:
    void tookInput();
    bool readingPaused_ = false;
};

// The control a network device text names, made with `settings` for its line: a client for tcp:,
// socket:// and rfc2217://, a server for listen: (answering RFC 2217 when `rfc2217Server`). Nothing
// is opened or connected yet. Throws CommError (the text, and why) when the text is no network
// address; NetFormOf says beforehand whether a text is meant as one.
std::unique_ptr<NetControl> MakeNetControl(std::string_view deviceText, const std::string& settings,
                                           bool rfc2217Server = false, LineClock clock = {});
std::unique_ptr<NetControl> MakeNetControl(const NetAddress& address, const std::string& settings,
                                           LineClock clock = {});

}  // namespace quelt
