#pragma once
// The network line as a client: it connects to a device server or an indicator's Ethernet port
// (tcp:HOST:PORT or socket://HOST:PORT, bytes raw both ways; rfc2217://HOST:PORT, Telnet with the
// COM-PORT-OPTION, where the run's baud rate, data bits, parity and stop bits are sent to the
// server once it agrees, and again on every change).
//
// Opening never waits for the network: the connection is made from the event loop right after the
// open, so the window never freezes on a host that does not answer, and an open that is closed in
// the same handler (the probe of a COM number) reaches no server. Output handed over before the
// connection stands waits for it, under the same bound. A name that does not resolve, a refused
// connection, no answer within the connect timeout (10 s), or a connection that goes later close
// the port and raise onPortLost once, with the reason; what arrived before stays readable.
//
// A close lets the output already handed over go out at the line's pace, as a UART drains its
// buffer, and then ends the connection; an open in the meantime goes on over the same connection.

#include <chrono>
#include <memory>

#include "net/net_control.h"

namespace quelt {

class NetClient : public NetControl {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{10'000};

    explicit NetClient(NetAddress address, LineClock clock = {}, QObject* parent = nullptr);
    ~NetClient() override;

    void setPortOpen(bool open) override;
    bool portOpen() const override;
    OutputResult output(std::string_view text) override;
    // Output of a text that was due `overdue` ago, paced as if it had started then.
    OutputResult outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) override;
    std::string statusText() const override;
    std::int64_t pendingOutput() const override;
    std::int64_t discardUnsent() override;

    bool connected() const;
    // How long a connection may take before the port is given up as lost; kConnectTimeout unless
    // set. From the next open on.
    void setConnectTimeout(std::chrono::milliseconds timeout);

private:
    void resumeReading() override;
    void applyLine(const LineSettings& line) override;
    void applyPace() override;

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace quelt
