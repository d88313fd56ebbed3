#pragma once
// A control as the front ends hold a line of their own: the form's nine operations and one event
// (serial/comm_control.h), and what a front end asks of the line besides: how much output is still
// on its way, what the far end has not read, the hosts of a server. Every line answers every
// question, each with a neutral answer where it has nothing to tell (no output queue of its own, no
// far end to watch, no hosts), so that a front end asks the same of every line and never needs to
// know which one it holds. The lines themselves are made from their text by net/line_factory.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/comm_control.h"

namespace quelt {

// What a notice is: the line's comings and goings, told when asked for (a host connected or left,
// a connection made), or something a user must know (a host refused, a server that does not take
// line settings, bytes that may be changed on the way).
enum class LineNotice : std::uint8_t { Progress, Problem };

// One host of a server, each on its own connection.
struct LineHost {
    int id;
    std::string peer;      // "127.0.0.1:50312"
    std::int64_t skipped;  // texts skipped for it, Output and outputTo together
    std::int64_t waiting;  // characters not on the network yet for it, as pendingOutput counts
};
enum class LineHostChange : std::uint8_t { Connected, Left, Refused };

class LineControl : public CommControl {
public:
    // Characters handed to Output that are not on the line yet, for every host together; a front
    // end that ends the program waits for 0 so that the last stream leaves whole.
    virtual std::int64_t pendingOutput() const { return 0; }
    // A stop: drops the Output texts not begun on the line and returns the most bytes dropped for
    // one far end; the text on its way goes out whole. 0 where the line cannot tell texts apart.
    virtual std::int64_t discardUnsent() { return 0; }
    // A stop: drops whatever waits to go out, a stream on its way included, where the line's
    // queue can only be dropped whole (a device's driver).
    virtual void discardOutput() {}
    // Of the characters not yet on the line, only the first `keep` still go out, where the line
    // can cut its queue at a chosen byte.
    virtual void keepUnsent(std::int64_t keep) { static_cast<void>(keep); }
    // Output of a text that was due `overdue` ago, for a line that paces its own output: a frame
    // handed over late goes on as if it had started when it was due. Plain Output elsewhere.
    virtual OutputResult outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) {
        static_cast<void>(overdue);
        return output(text);
    }
    // Bytes on the line that the far end has not read yet, where the line can see them (a virtual
    // port's terminal); 0 elsewhere.
    virtual std::int64_t unreadByFarEnd() const { return 0; }
    // When the last byte went into the far end's terminal; the steady clock's epoch where there is
    // none.
    virtual std::chrono::steady_clock::time_point lastHandedOn() const { return {}; }
    // The terminal the far end opens: a virtual port's slave (/dev/pts/3) whatever its link; the
    // device path elsewhere.
    virtual std::string slavePath() const { return devicePath(); }
    // What the status bar says of the line: "connected to 10.0.0.5:4001",
    // "listening on 127.0.0.1:4001, 1 host"; the device path where there is nothing more to say.
    virtual std::string statusText() const { return devicePath(); }

    // A server that hosts connect to, each on its own connection; false for every other line.
    virtual bool servesHosts() const { return false; }
    // Where a server listens, "127.0.0.1:4001"; the device path elsewhere.
    virtual std::string listeningOn() const { return devicePath(); }
    // The most hosts a server takes at once; 0 for a line without hosts.
    virtual std::size_t maxHosts() const { return 0; }
    // The hosts connected now; none for a line without hosts.
    virtual std::vector<LineHost> hosts() const { return {}; }
    // A text for one host alone (a reply); plain Output on a line without hosts.
    virtual OutputResult outputTo(int host, std::string_view text) {
        static_cast<void>(host);
        return output(text);
    }
    // The texts skipped so far for the hosts connected now, each host counted: the sum of hosts()'
    // skipped, without the rest hosts() gathers; 0 for a line without hosts.
    virtual std::int64_t skippedForHosts() const { return 0; }
    // Drops every host at once, as a hang-up does; nothing on a line without hosts.
    virtual void disconnectHosts() {}
    // Whether anyone takes what goes out now: a host of a server, a far end that has a virtual
    // port open; true where the line cannot tell.
    virtual bool hasReader() { return true; }
    // For a front end whose counts say what reached a host: with no host connected, Output is
    // Skipped. Nothing on a line without hosts.
    virtual void setSkippedWithNoHost(bool skipped) { static_cast<void>(skipped); }
    // Texts the front end skipped for a host before they reached the line, counted with those the
    // line skipped for it (host 0: for every host connected). Nothing on a line without hosts.
    virtual void countSkipped(int host, std::int64_t texts) {
        static_cast<void>(host);
        static_cast<void>(texts);
    }

    // Raised from the event loop when a far end's line settings first differ from this line's, and
    // on every later change to a different difference, e.g. "far end set 9600 baud; this port runs
    // 1200 baud"; a line whose far end cannot set any never raises it.
    std::function<void(const std::string& message)> onSettingsMismatch;
    // What a user is told of the line as it happens: a host connected or left, a host refused, a
    // server that does not take line settings.
    std::function<void(LineNotice kind, const std::string& message)> onNotice;
    // Raised when statusText() may read otherwise than before, from the event loop or from inside
    // setPortOpen.
    std::function<void()> onStatusChanged;
    // For a front end that keeps count of a server's hosts: when set, a host that connected, left
    // or was refused (id 0) is told here, with the notice's text, instead of through onNotice. A
    // host dropped by disconnectHosts() is not told.
    std::function<void(LineHostChange change, const LineHost& host, const std::string& text)> onHostChange;
    // When set, what each host of a server sends goes here, with the host, instead of to Input.
    std::function<void(int host, std::string_view bytes)> onHostData;
};

}  // namespace quelt
