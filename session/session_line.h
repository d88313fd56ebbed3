#pragma once
// The one line a scale session answers on, as the session sees it: opened, written piece by piece,
// read, hung up and opened again. `quelt scale` makes a device, a virtual port or a network line of
// its own for it (simulator/scale_line.h); the scale window borrows the main window's port
// (ui/lent_line.h).
//
// A line that hosts connect to (a network server) serves each host on its own connection: what a
// host sends comes through onHostData with the host's number, never through take(); writeTo
// answers one host, write goes to every host, each host taking a piece whole or skipping it while
// a second of output waits for it; and the hosts' comings and goings come through onHostChange.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serial/comm_control.h"

namespace quelt {

class SessionLine {
public:
    virtual ~SessionLine() = default;

    // Opens the line (again after a hang-up); throws CommError.
    virtual void open() = 0;
    // Drops the line; open() brings it back.
    virtual void hangUp() = 0;
    virtual bool isOpen() const = 0;

    // Writes `bytes` whole, or not at all when the line still holds about a second of output;
    // throws CommError when the line is gone.
    virtual OutputResult write(std::string_view bytes) = 0;
    // True for a line that paces its own output at its settings (a virtual port) and so takes a
    // text that was due a while ago as writeOverdue says; elsewhere the driver paces the bytes from
    // the moment they are written.
    virtual bool takesOverdue() const { return false; }
    // Writes `bytes` as write does, for a text that was due `overdue` ago: where the line was idle
    // then it starts on the line then, but no earlier than leaves its last byte due now. So a frame
    // handed over when the line would have carried it goes whole, in one wake.
    virtual OutputResult writeOverdue(std::string_view bytes, std::chrono::nanoseconds /*overdue*/) {
        return write(bytes);
    }
    // Everything received since the last call.
    virtual std::string take() = 0;
    // Bytes handed over and not yet on the line.
    virtual std::int64_t pendingOutput() const = 0;
    // For a run that must end soon: of the bytes not yet on the line, only the first `keep` go out.
    virtual void keepUnsent(std::int64_t keep) = 0;
    // Drops every byte not yet on the line.
    virtual void dropOutput() = 0;
    // Bytes on a virtual line that its far end has not read yet; 0 where the driver drains its own.
    virtual std::int64_t unreadByFarEnd() const = 0;

    // A virtual port this program made: its far end is waited for at the end of a run.
    virtual bool isVirtual() const = 0;
    // True when a hang-up is one the far end sees.
    virtual bool hangUpIsVisible() const = 0;
    // What the far end opens, for messages.
    virtual std::string farEndPath() const = 0;
    // Where the line is, for the start line: "on /dev/ttyUSB0"; a server says where it listens.
    virtual std::string whereText() const { return "on " + farEndPath(); }

    // A line that hosts connect to, as above.
    virtual bool servesHosts() const { return false; }
    // `bytes` for one host alone; Skipped when that host is behind.
    virtual OutputResult writeTo(int /*host*/, std::string_view bytes) { return write(bytes); }
    // Pieces skipped so far because a host was behind, each host counted.
    virtual std::int64_t skippedForHosts() const { return 0; }
    // Pieces skipped for a host before they reached the line, as the scale saw the host behind,
    // counted with the line's own (host 0: for every host).
    virtual void countSkippedFor(int /*host*/, std::int64_t /*pieces*/) {}
    enum class HostChange : std::uint8_t {
        Joined,
        Left,     // it went, or the line cut it off at a hang-up
        Refused,  // one too many, or one that came while the line was down; it never had a number
    };

    // Bytes arrived; raised from the event loop.
    std::function<void()> onReceived;
    // The device went away (the line is closed by then).
    std::function<void(const std::string& reason)> onLost;
    // What the user is told of the far end at once: it set other settings than the line's, it
    // refused binary mode, a connection was made.
    std::function<void(const std::string& message)> onNotice;
    // What a host sent, on a line that hosts connect to; raised from the event loop.
    std::function<void(int host, std::string_view bytes)> onHostData;
    // A host came or went, with the line's words for it ("host 127.0.0.1:50312 connected (1 host)").
    std::function<void(HostChange change, int host, const std::string& text)> onHostChange;
};

}  // namespace quelt
