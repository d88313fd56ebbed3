#pragma once
// How a protocol's bytes split into pieces: the host's commands as the scale takes them, and the
// host's bytes as the traffic list shows them. Each protocol's row (scale/protocol_registry.h)
// makes its own of both, so a protocol framed by line ends, by a length field or by silence on the
// line plugs in without its callers knowing which it is.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scale/units.h"

namespace quelt::scale {

// The longest command kept: a real indicator's command buffer holds a few dozen characters, and
// no command of the protocols is near this.
inline constexpr std::size_t kMaxCommand = 256;

// What a framer may need to know of the line: a protocol framed by silence measures it in
// characters of the line's rate.
struct LineTiming {
    double charsPerSecond = 960;  // 9600,N,8,1
    // The host is one of a network server's (--listen): its bytes come on a connection of its own,
    // framed as the protocol's network form frames them (Modbus TCP rather than RTU).
    bool networkHost = false;
};

// Splits the received bytes of one host into commands, keeping an unfinished command for the next
// call. A command longer than kMaxCommand is dropped whole and counted.
class CommandFramer {
public:
    virtual ~CommandFramer() = default;
    // The bytes that arrived at `now`, and the commands they complete.
    virtual std::vector<std::string> Feed(std::string_view bytes, Millis now) = 0;
    // The commands that time alone completes by `now` (a frame ended by a silence on the line).
    virtual std::vector<std::string> Idle(Millis /*now*/) { return {}; }
    // When Idle has something to complete at the latest; Millis::max() when nothing waits.
    virtual Millis Deadline() const { return Millis::max(); }
    // Forgets the unfinished command: the line went down.
    virtual void Clear() {
        pending_.clear();
        dropping_ = false;
    }
    // Commands dropped as too long since the last call.
    std::int64_t TakeDropped() { return std::exchange(dropped_, 0); }

protected:
    // Adds `c` to the unfinished command, or starts dropping it once it is too long.
    void Keep(char c);
    // Ends the unfinished command: taken whole (when empty too with `evenEmpty`) unless it is being
    // dropped.
    void TakePending(std::vector<std::string>& commands, bool evenEmpty);

    std::string pending_;
    bool dropping_ = false;  // the rest of a command that is too long, up to its end
    std::int64_t dropped_ = 0;
};

// One character a command. CR and LF between commands are skipped unless `lineEnds` asks for them
// to be handed on as commands of their own.
class CharacterCommands final : public CommandFramer {
public:
    explicit CharacterCommands(bool lineEnds) : lineEnds_(lineEnds) {}
    std::vector<std::string> Feed(std::string_view bytes, Millis now) override;

private:
    bool lineEnds_;
};

// Commands that end with CR or LF, either or both; blank lines are skipped.
class LineCommands final : public CommandFramer {
public:
    std::vector<std::string> Feed(std::string_view bytes, Millis now) override;
};

// How the host's bytes split into the entries of the traffic list. The list keeps the bytes of the
// host's open entry and asks, byte by byte, whether the next one starts a new command.
class TrafficFraming {
public:
    virtual ~TrafficFraming() = default;
    // Whether `c`, which came at `at`, begins a new command after `soFar` (never empty).
    virtual bool StartsCommand(std::string_view soFar, char c, Millis at) = 0;
    // Whether the line end `c`, coming after the scale has already answered, still belongs to the
    // host's last command: the scale may answer at a CR before the LF after it has arrived.
    virtual bool TrailsCommand(char c) const { return c == '\r' || c == '\n'; }
};

// One character a command; line ends go with the command before them.
class CharacterTraffic final : public TrafficFraming {
public:
    bool StartsCommand(std::string_view soFar, char c, Millis at) override;
};

// A command ends with CR, LF or both.
class LineTraffic final : public TrafficFraming {
public:
    bool StartsCommand(std::string_view soFar, char c, Millis at) override;
};

inline bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace quelt::scale
