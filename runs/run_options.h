#pragma once
// The command line of the runs with no window, `quelt send` and `quelt receive`: every option has
// the window's start-up value as its default, and every value is checked before the run starts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "encoding/echo_lines.h"
#include "encoding/formats.h"
#include "encoding/weight_source.h"

namespace quelt {

enum class RunKind { Send, Receive };

enum class EchoMode { None, Raw, Hex, Ascii, Decimal };

struct RunOptions {
    RunKind kind = RunKind::Send;
    // Exactly one of three: a device path or a network address to connect to (tcp:, socket://,
    // rfc2217://), the program's own pty pair (with an optional link), or a server that hosts
    // connect to ([ADDR:]PORT; RFC 2217 with rfc2217).
    std::string port;
    bool virtualPort = false;
    std::string link;
    std::string listen;
    bool rfc2217 = false;
    // --pace (send): a network line sends at the baud rate (line), or each stream whole at once
    // (none).
    bool paced = true;

    // The line, as the Baud Rate, Parity and Databits menus store it.
    std::string baud = "1200";
    std::string parity = "N";
    std::string databits = "8";

    // The stream (send): the texts go into the window's fields as typed.
    std::int16_t format = kFormatBasic;
    std::string weight = "123456";  // the weight box; for Custom its text with <NAME> codes
    WeightMode counter = WeightMode::Standard;
    std::string step = "1";
    bool timeStamp = false;
    std::string interval = ".5";

    // How the run ends; none of them: at a stop signal.
    std::optional<std::int64_t> count;       // streams written (send)
    std::optional<std::int64_t> durationMs;  // from the start of the run
    std::optional<std::int64_t> idleMs;      // receive: this long without a byte
    std::optional<std::int64_t> bytes;       // receive: after this many bytes

    // Receive.
    std::string log;  // as given; empty: the window's log file
    EchoMode echo = EchoMode::None;

    // Send: what moves the weight while the streams go out (a script, control lines, or both).
    std::string script;    // --script FILE
    bool control = false;  // --control: steps from standard input

    // Send: a replay in place of the streams.
    std::string replay;        // --replay FILE: a capture, or a receive log
    std::optional<int> block;  // of a receive log: 1 the first, -1 the last
    std::optional<double> speed;
    bool loop = false;
    // Which of the line's options were given: a replay takes the others from its file.
    bool baudGiven = false;
    bool parityGiven = false;
    bool databitsGiven = false;

    // Receive: the capture beside the log block, and the echo's lines.
    std::string capture;                  // --capture FILE
    std::optional<EchoStamp> timestamps;  // --timestamps[=relative]
    std::optional<EchoSplit> split;       // --split lf|cr|N

    bool verbose = false;
};

struct RunCommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    RunOptions options;
    std::string error;  // for Action::Error: one line for the user
};

// The options of the sub-command, one row each.
OptionTable RunOptionTable(RunKind kind);

// Reads the arguments after the sub-command's name (cli/option_parser.h): "--name VALUE",
// "--name=VALUE" or the short form; --virtual takes its link only as "--virtual=LINK". The first
// fault is the one told; --help, then --version, win over everything else.
RunCommandLine ParseRunCommandLine(RunKind kind, const std::vector<std::string>& args);

// The --help text of the sub-command.
std::string RunUsageText(RunKind kind);

// "send" or "receive".
std::string_view RunKindName(RunKind kind);

}  // namespace quelt
