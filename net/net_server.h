#pragma once
// The network line as a server: the device that hosts connect to, as an indicator with Ethernet or
// a device server does (listen:[ADDR:]PORT; 127.0.0.1 unless an address is given, 0.0.0.0 or [::]
// for every address; port 0 takes a free port). Up to kMaxHosts hosts at once; one more is told
// off (onNotice) and its connection closed at once. Each host gets every Output, and what each host
// sends is received as one line; a host that leaves is dropped and the line goes on.
//
// Each host is its own serial line at the run's baud rate: at most about a second of line time
// waits for it, and a text that would go beyond that is skipped for that host alone and counted
// (hosts()). Output is Written when a host took it, or when no host is there to take it (unless
// setSkippedWithNoHost); Skipped when every host refused it.
//
// The server listens from its first open until it is destroyed, so hosts may stay connected from
// one run to the next, as a device server's clients do: while the port is closed, what hosts send
// is read and discarded, Output is refused, and output already handed over still goes out. Its
// line is never lost (onPortLost is not raised): hosts come and go. With
// RFC 2217 each host's connection speaks Telnet with COM-PORT-OPTION: the server answers every
// command, takes the settings a host sets, and says through onSettingsMismatch when they differ
// from this port's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/net_control.h"

namespace quelt {

class NetServer : public NetControl {
public:
    static constexpr std::size_t kMaxHosts = 8;

    explicit NetServer(NetAddress address, LineClock clock = {}, QObject* parent = nullptr);
    ~NetServer() override;

    // true listens (the first time; throws CommError: in use, permission denied, not an address of
    // this machine) and receives; false stops receiving, hosts stay connected.
    void setPortOpen(bool open) override;
    bool portOpen() const override;
    OutputResult output(std::string_view text) override;
    std::string statusText() const override;
    std::int64_t pendingOutput() const override;
    std::int64_t discardUnsent() override;

    // onHostChange and onHostData, when set, take the hosts' comings and goings and what each
    // sends (serial/line_control.h).
    using Host = LineHost;
    using HostChange = LineHostChange;
    bool servesHosts() const override { return true; }
    std::size_t maxHosts() const override { return kMaxHosts; }
    std::vector<Host> hosts() const override;
    // A text for one host alone (a reply), under the same bound; Skipped for a host that is gone.
    OutputResult outputTo(int host, std::string_view text) override;
    // Output of a text that was due `overdue` ago, to every host, paced as if it had started then.
    OutputResult outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) override;
    std::int64_t skippedForHosts() const override;
    bool hasReader() override { return !hosts().empty(); }
    void setSkippedWithNoHost(bool skipped) override;
    void countSkipped(int host, std::int64_t texts) override;
    // Drops every host at once, as a hang-up does; the server goes on listening.
    void disconnectHosts() override;

    // Where the server listens, with the port the system picked for port 0: "127.0.0.1:4001";
    // the address as given until it first listens.
    std::string listeningOn() const override;
    std::uint16_t listeningPort() const;

private:
    void resumeReading() override;
    void applyLine(const LineSettings& line) override;
    void applyPace() override;

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace quelt
