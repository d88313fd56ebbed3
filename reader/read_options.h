#pragma once
// The command line of "quelt read": what is read (a protocol, a layout of quelt send, or which one
// it is), from where (a line, or a capture file), how it is shown, and how the run ends. Read into
// plain values and checked as a whole; nothing here opens anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "encoding/reading_text.h"
#include "scale/protocol.h"

namespace quelt {

struct ReadOptions {
    // What is read: a protocol, a layout (its format code), or neither with `identify`.
    std::optional<scale::Protocol> protocol;
    std::optional<std::int16_t> layout;
    bool identify = false;

    // Exactly one of four: a device path or a network address (tcp:, socket://, rfc2217://), a
    // virtual port (with an optional link), a server that hosts connect to, or a capture file.
    std::string port;
    bool virtualPort = false;
    std::string link;
    std::string listen;
    bool rfc2217 = false;
    std::string replay;
    // The line settings the user gave; the protocol's defaults fill the rest.
    std::optional<int> baud;
    std::optional<char> parity;
    std::optional<int> dataBits;

    // Milliseconds between weight requests; 0 listens only. None: the protocol's default.
    std::optional<std::int64_t> pollMs;
    bool control = false;  // zero, tare, clear tare, print, weight from standard input

    ReadingFormat format = ReadingFormat::kText;
    bool raw = false;

    std::optional<std::int64_t> count;  // readings
    std::optional<std::int64_t> durationMs;
    std::optional<std::int64_t> idleMs;
    bool verbose = false;
};

struct ReadCommand {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ReadOptions options;
    std::string error;
};

// The weight request's interval when --poll is not given: a protocol whose indicators answer only
// when asked is asked five times a second.
inline constexpr std::int64_t kDefaultPollMs = 200;

OptionTable ReadOptionTable();
// args: the arguments after "read".
ReadCommand ParseReadOptions(const std::vector<std::string>& args);
std::string ReadUsageText();

// The line's device text: the port, or "listen:[ADDR:]PORT"; empty for a virtual port.
std::string ReadLineDevice(const ReadOptions& options);
// "9600,E,7,1": the protocol's default line (a layout's: quelt send's) with the user's overrides.
std::string ReadLineSettings(const ReadOptions& options);
// The interval of the weight requests: --poll, else the default for a protocol whose indicators
// answer only when asked; 0 for one that sends on its own and for a layout.
std::int64_t PollMsOf(const ReadOptions& options);

// The exit status when nothing decodable arrived.
inline constexpr int kNothingReadStatus = 4;

}  // namespace quelt
