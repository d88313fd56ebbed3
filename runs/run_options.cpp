#include "runs/run_options.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "cli/near_miss.h"
#include "cli/option_help.h"
#include "cli/option_parser.h"
#include "cli/run_endings.h"
#include "encoding/number_text.h"
#include "net/net_address.h"
#include "serial/line_settings.h"

namespace quelt {

namespace {

constexpr auto kFormatWords = [] {
    std::array<std::string_view, kFormatNames.size()> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = kFormatNames[i].name;
    return words;
}();
constexpr std::array<std::string_view, 2> kCounterWords{"spaces", "zeros"};
constexpr std::array<std::string_view, 4> kEchoWords{"raw", "hex", "ascii", "decimal"};
constexpr std::array<std::string_view, 1> kTimestampWords{"relative"};
constexpr std::array<std::string_view, 2> kSplitWords{"lf", "cr"};

// The interval range of the window's timer, in milliseconds.
constexpr std::int64_t kMinIntervalMs = 1;
constexpr std::int64_t kMaxIntervalMs = 32767;
// The speed of a replay, in millionths: 0.001 to 1000 times the capture's pace.
constexpr std::int64_t kMinSpeedMicros = 1'000;
constexpr std::int64_t kMaxSpeedMicros = 1'000'000'000;
// What a stream's send options are, for a replay that has no stream and for a script that moves
// the weight.
constexpr std::array<std::string_view, 8> kStreamOptions{"format",     "weight",   "counter", "step",
                                                         "time-stamp", "interval", "script",  "control"};
constexpr std::array<std::string_view, 3> kReplayOnlyOptions{"block", "speed", "loop"};

// ---- the options, one row each -------------------------------------------------------------------

// A shared row as the first of a group.
constexpr Option Headed(Option option, std::string_view heading) {
    option.heading = heading;
    return option;
}

constexpr Option kPort{.name = "port",
                       .value = OptionValue::Required,
                       .valueName = "PATH",
                       .help =
                           "the serial device (a tty, a USB adapter, one end of a pair), or an "
                           "indicator or device server on the network: tcp:HOST:PORT (also "
                           "socket://HOST:PORT) for its raw bytes, rfc2217://HOST:PORT to set "
                           "its line as well, e.g. tcp:10.0.0.5:4001",
                       .hint = ValueHint::Device,
                       .heading = "The line:",
                       .prefixes = kNetClientPrefixes};
constexpr Option kVirtual{.name = "virtual",
                          .value = OptionValue::Optional,
                          .valueName = "LINK",
                          .help =
                              "make a pseudo-terminal pair and be its device end; the far end opens "
                              "the path printed on standard error (or LINK, a symbolic link to it)",
                          .hint = ValueHint::File};
constexpr Option kListen{.name = "listen",
                         .value = OptionValue::Required,
                         .valueName = "[ADDR:]PORT",
                         .help =
                             "be the device that hosts connect to over TCP, as an indicator with "
                             "Ethernet or a device server is: PORT on 127.0.0.1, or on ADDR, e.g. "
                             "--listen 4001, --listen 0.0.0.0:4001 or [::]:4001 for every address; "
                             "port 0 takes a free one, which the start line tells. Up to 8 hosts at "
                             "once (a ninth is refused): each gets every stream sent, and what each "
                             "sends is received"};
constexpr Option kRfc2217{.name = "rfc2217",
                          .help =
                              "with --listen: speak RFC 2217 (Telnet COM-PORT-OPTION) with each "
                              "host; the line settings a host sets are told when they differ "
                              "from the run's"};
constexpr Option kPace{.name = "pace",
                       .value = OptionValue::Required,
                       .valueName = "line|none",
                       .help =
                           "on a network line: line (the default) sends at the baud rate, each "
                           "character when a serial line would carry it, as a device server "
                           "bridging a serial line does; none writes each stream whole at once, as "
                           "an indicator with its own Ethernet port does",
                       .hint = ValueHint::Words,
                       .words = kPaceWords};
constexpr Option kBaud{.name = "baud",
                       .letter = 'b',
                       .value = OptionValue::Required,
                       .valueName = "N",
                       .help =
                           "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 "
                           "(default 1200)",
                       .hint = ValueHint::Words,
                       .words = kBaudRates};
constexpr Option kParity{.name = "parity",
                         .letter = 'p',
                         .value = OptionValue::Required,
                         .valueName = "N|E|O",
                         .help = "none, even or odd (default N)",
                         .hint = ValueHint::Words,
                         .words = kParityWords};
constexpr Option kDataBits{.name = "databits",
                           .letter = 'd',
                           .value = OptionValue::Required,
                           .valueName = "7|8",
                           .help = "(default 8; one stop bit)",
                           .hint = ValueHint::Words,
                           .words = kDataBitsWords};
constexpr Option kDuration{
    .name = "duration", .value = OptionValue::Required, .valueName = "S", .help = "stop after S seconds"};
constexpr Option kVerbose{
    .name = "verbose", .letter = 'v', .help = "say more on standard error while running", .heading = ""};
constexpr Option kHelp{.name = "help", .letter = 'h', .help = "show this text and exit"};
constexpr Option kVersion{.name = "version", .letter = 'V', .help = "show the version and exit"};

constexpr std::array kSendOptions{
    kPort,
    kVirtual,
    kListen,
    kRfc2217,
    kPace,
    kBaud,
    kParity,
    kDataBits,
    Option{.name = "format",
           .value = OptionValue::Required,
           .valueName = "NAME",
           .help = "basic, toledo, sma, iq355, cardinal738, sb200, sb400 or custom (default basic)",
           .hint = ValueHint::Words,
           .words = kFormatWords,
           .heading = "The stream:"},
    Option{.name = "weight",
           .value = OptionValue::Required,
           .valueName = "TEXT",
           .help = "the weight box's text (default 123456); for custom, the Custom text with its "
                   "<NAME> codes, e.g. '<STX>12<CR><LF>'. As typed into the window: a character "
                   "outside Latin-1 is sent as one \"?\" (and told once on standard error)"},
    Option{.name = "counter",
           .value = OptionValue::Required,
           .valueName = "spaces|zeros",
           .help = "send a counter instead of the typed weight",
           .hint = ValueHint::Words,
           .words = kCounterWords},
    Option{.name = "step",
           .value = OptionValue::Required,
           .valueName = "N",
           .help = "the counter's step (default 1); a number with a fraction is rounded to a whole "
                   "number, an exact half to the even one"},
    Option{.name = "time-stamp", .help = "attach the time to every stream"},
    Option{.name = "interval",
           .value = OptionValue::Required,
           .valueName = "S",
           .help = "seconds between streams, 0.001 to 32.767 (default .5), rounded to whole "
                   "milliseconds, an exact half to the even one"},
    Option{.name = "script",
           .value = OptionValue::Required,
           .valueName = "FILE",
           .help = "move the weight while sending: one step a line, \"TIME word args\", times in "
                   "seconds from the start:\n"
                   "  weight W | ramp W over S | noise A | end\n"
                   "each stream carries what the weight box would hold then (as many decimals as the "
                   "numbers have), so every layout's bytes are the window's for that text; --weight "
                   "goes until a step moves it. FILE may be a pipe, read whole before anything opens; "
                   "a file that cannot be read or a refused line ends the program with status 2",
           .hint = ValueHint::File,
           .heading = "What moves the weight (not with --counter or custom):"},
    Option{.name = "control",
           .help = "the same words without a time, one a line, from standard input, from when they "
                   "come; a refused line (also one over 4096 bytes or with a NUL byte) is reported and "
                   "ignored, the input's end changes nothing"},
    Option{.name = "replay",
           .value = OptionValue::Required,
           .valueName = "FILE",
           .help = "send what a capture of quelt receive --capture holds, each chunk at its time "
                   "from the start, or the stream of a receive log's block at the line's rate; the "
                   "file is read and checked whole before the port opens. The line is the file's "
                   "unless --baud, --parity or --databits say otherwise. A chunk the line cannot "
                   "take in time is skipped whole and counted",
           .hint = ValueHint::File,
           .heading = "A replay in place of the streams:"},
    Option{.name = "block",
           .value = OptionValue::Required,
           .valueName = "N",
           .help = "of a receive log, block N: 1 the first, 2 the second, -1 the last (the default), "
                   "-2 the one before"},
    Option{.name = "speed",
           .value = OptionValue::Required,
           .valueName = "F",
           .help = "a capture F times as fast, 0.001 to 1000 (default 1): --speed 2 halves the gaps"},
    Option{.name = "loop", .help = "start again at the end, until the run is ended"},
    Option{.name = "count",
           .value = OptionValue::Required,
           .valueName = "N",
           .help = "stop after N streams are on the line",
           .heading = "How the run ends (at most one of them):"},
    kDuration,
    kVerbose,
    kHelp,
    kVersion,
};

constexpr std::array kReceiveOptions{
    kPort,
    kVirtual,
    kListen,
    kRfc2217,
    kBaud,
    kParity,
    kDataBits,
    Option{.name = "log",
           .value = OptionValue::Required,
           .valueName = "FILE",
           .help = "append the run's block to FILE (relative to the current directory; default "
                   "logfile.txt there)",
           .hint = ValueHint::File,
           .heading = "What arrives:"},
    Option{.name = "echo",
           .value = OptionValue::Required,
           .valueName = "raw|hex|ascii|decimal",
           .help = "print what arrives on standard output as it arrives: the bytes, one line a "
                   "frame in hexadecimal (\"02 31 0D 0A\"), the ASCII view (a line break after each "
                   "<LF>, in the terminal's encoding, every control character as text: <27> for ESC) "
                   "or the decimal view. A reader that goes away (| head) ends the run as a stop "
                   "signal does; an echo that fails or falls behind never holds up the log",
           .hint = ValueHint::Words,
           .words = kEchoWords},
    Option{.name = "timestamps",
           .value = OptionValue::Optional,
           .valueName = "relative",
           .help = "start each echoed line with the time of its first byte: ISO 8601 local time "
                   "with milliseconds, or with =relative seconds from the start",
           .hint = ValueHint::Words,
           .words = kTimestampWords},
    Option{.name = "split",
           .value = OptionValue::Required,
           .valueName = "lf|cr|N",
           .help = "end each echoed line after LF (the default), after CR, or every N bytes (1 to "
                   "1024). Either of these two makes --echo ascii and decimal one line a frame too; "
                   "--echo raw takes neither",
           .hint = ValueHint::Words,
           .words = kSplitWords},
    Option{.name = "capture",
           .value = OptionValue::Required,
           .valueName = "FILE",
           .help = "also write a capture: every chunk that arrives, with its time from the start "
                   "to the microsecond (for quelt send --replay). FILE is new or empty; it is written "
                   "and synced as the log is, so a killed run keeps what it had",
           .hint = ValueHint::File},
    Headed(kDuration, "How the run ends (at most one of them):"),
    Option{.name = "idle",
           .value = OptionValue::Required,
           .valueName = "S",
           .help = "stop after S seconds with no byte"},
    Option{.name = "bytes", .value = OptionValue::Required, .valueName = "N", .help = "stop after N bytes"},
    kVerbose,
    kHelp,
    kVersion,
};

class Parser {
public:
    Parser(RunKind kind, const std::vector<std::string>& args) : args_(args) { result_.options.kind = kind; }

    RunCommandLine run() {
        const ParsedOptions parsed = ParseOptions(RunOptionTable(o().kind), args_);
        for (const GivenOption& given : parsed.given) {
            one(given);
            if (!result_.error.empty())
                break;
        }
        if (result_.error.empty() && parsed.refusal)
            refused(*parsed.refusal);
        if (result_.error.empty() && !help_ && !version_)
            checkWhole();
        if (!result_.error.empty())
            result_.action = RunCommandLine::Action::Error;
        else if (help_)
            result_.action = RunCommandLine::Action::Help;
        else if (version_)
            result_.action = RunCommandLine::Action::Version;
        return result_;
    }

private:
    RunOptions& o() { return result_.options; }
    bool sending() const { return result_.options.kind == RunKind::Send; }

    void fail(std::string message) {
        if (result_.error.empty())
            result_.error = std::move(message);
    }

    // An option of the other sub-command is named as such.
    void refused(const OptionRefusal& refusal) {
        if (refusal.kind == OptionRefusal::Kind::Unknown) {
            const RunKind other = sending() ? RunKind::Receive : RunKind::Send;
            const OptionTable theirs = RunOptionTable(other);
            const bool theirLong = refusal.spelled.starts_with("--") &&
                                   FindOption(theirs, std::string_view(refusal.spelled).substr(2)) != nullptr;
            if (theirLong)
                return fail(refusal.spelled + " is for quelt " + std::string(RunKindName(other)) + " only");
        }
        fail(refusal.message());
    }

    void one(const GivenOption& given) {
        if (given.option == nullptr)
            return fail("unexpected argument \"" + given.spelled + "\"");
        name_ = "--" + std::string(given.option->name);
        value_ = given.value.value_or("");
        given_.insert(std::string(given.option->name));
        if (given.is("help")) {
            help_ = true;
        } else if (given.is("version")) {
            version_ = true;
        } else if (given.is("virtual")) {
            o().virtualPort = true;
            o().link = value_;
            if (given.value && value_.empty())
                fail("--virtual= needs a link path, or give --virtual alone");
        } else if (given.is("verbose")) {
            o().verbose = true;
        } else if (given.is("rfc2217")) {
            o().rfc2217 = true;
        } else if (given.is("time-stamp")) {
            o().timeStamp = true;
        } else if (given.is("control")) {
            o().control = true;
        } else if (given.is("loop")) {
            o().loop = true;
        } else if (given.is("timestamps")) {
            if (!given.value)
                o().timestamps = EchoStamp::kIso;
            else if (value_ == "relative")
                o().timestamps = EchoStamp::kRelative;
            else
                fail("--timestamps: --timestamps alone or --timestamps=relative, not \"" + value_ + "\"");
        } else if (value_.empty()) {
            fail(name_ + " needs a value");
        } else {
            valued(given);
        }
    }

    void bad(const std::string& accepted) { fail(name_ + ": " + accepted + ", not \"" + value_ + "\""); }

    void seconds(std::optional<std::int64_t>& into) {
        const auto ms = RunMsFromText(value_);
        if (!ms)
            return bad(std::string(kRunSecondsAccepted));
        into = *ms;
    }

    void valued(const GivenOption& given) {
        if (given.is("port")) {
            network(NetFormOf(value_) != NetForm::None ? ParseNetDevice(value_) : NetAddressParse{});
            o().port = value_;
        } else if (given.is("listen")) {
            network(ParseListenAddress(value_));
            o().listen = value_;
        } else if (given.is("pace")) {
            if (!IsOneOf(kPaceWords, value_))
                return bad(JoinedNames(kPaceWords, "or"));
            o().paced = value_ == "line";
        } else if (given.is("baud")) {
            if (!IsOneOf(kBaudRates, value_))
                return bad(JoinedNames(kBaudRates, "or"));
            o().baud = value_;
            o().baudGiven = true;
        } else if (given.is("parity")) {
            if (!IsOneOf(kParityWords, value_))
                return bad(JoinedNames(kParityWords, "or"));
            o().parity = value_;
            o().parityGiven = true;
        } else if (given.is("databits")) {
            if (!IsOneOf(kDataBitsWords, value_))
                return bad(JoinedNames(kDataBitsWords, "or"));
            o().databits = value_;
            o().databitsGiven = true;
        } else if (given.is("format")) {
            const auto* f = std::find_if(kFormatNames.begin(), kFormatNames.end(),
                                         [&](const FormatName& n) { return n.name == value_; });
            if (f == kFormatNames.end())
                return bad(JoinedNames(kFormatWords, "or"));
            o().format = f->code;
        } else if (given.is("weight")) {
            o().weight = value_;
        } else if (given.is("counter")) {
            if (value_ == "spaces")
                o().counter = WeightMode::Spaces;
            else if (value_ == "zeros")
                o().counter = WeightMode::Zeros;
            else
                return bad(JoinedNames(kCounterWords, "or"));
        } else if (given.is("step")) {
            // The step box's rule: a number that rounds to a 32-bit whole number.
            if (!RoundedNumberFromText(value_, 0, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()))
                return bad("a whole number from -2147483648 to 2147483647");
            o().step = value_;
        } else if (given.is("interval")) {
            if (!RoundedNumberFromText(value_, 3, kMinIntervalMs, kMaxIntervalMs))
                return bad("seconds from 0.001 to 32.767");
            o().interval = value_;
        } else if (given.is("count")) {
            const auto n = WholeNumberFromText(value_, 1, std::numeric_limits<std::int64_t>::max());
            if (!n)
                return bad("a whole number of streams from 1");
            o().count = n;
        } else if (given.is("bytes")) {
            const auto n = WholeNumberFromText(value_, 1, std::numeric_limits<std::int64_t>::max());
            if (!n)
                return bad("a whole number of bytes from 1");
            o().bytes = n;
        } else if (given.is("duration")) {
            seconds(o().durationMs);
        } else if (given.is("idle")) {
            seconds(o().idleMs);
        } else if (given.is("log")) {
            o().log = value_;
        } else if (given.is("echo")) {
            if (value_ == "raw")
                o().echo = EchoMode::Raw;
            else if (value_ == "hex")
                o().echo = EchoMode::Hex;
            else if (value_ == "ascii")
                o().echo = EchoMode::Ascii;
            else if (value_ == "decimal")
                o().echo = EchoMode::Decimal;
            else
                return bad(JoinedNames(kEchoWords, "or"));
        } else {
            replayOrCapture(given);
        }
    }

    void replayOrCapture(const GivenOption& given) {
        if (given.is("script")) {
            o().script = value_;
        } else if (given.is("replay")) {
            o().replay = value_;
        } else if (given.is("capture")) {
            o().capture = value_;
        } else if (given.is("block")) {
            // Digits, or a minus and digits: a block counted from the end.
            const bool fromEnd = value_.starts_with('-');
            const auto n = WholeNumberFromText(std::string_view(value_).substr(fromEnd ? 1 : 0), 1,
                                               std::numeric_limits<int>::max());
            if (!n)
                return bad("a block number from 1, or from -1 for the last");
            o().block = static_cast<int>(fromEnd ? -*n : *n);
        } else if (given.is("speed")) {
            const auto micros = RoundedNumberFromText(value_, 6, kMinSpeedMicros, kMaxSpeedMicros);
            if (!micros)
                return bad("a factor from 0.001 to 1000");
            o().speed = static_cast<double>(*micros) / 1e6;
        } else if (given.is("split")) {
            if (value_ == "lf") {
                o().split = EchoSplit{EchoSplit::Kind::kLf, 0};
            } else if (value_ == "cr") {
                o().split = EchoSplit{EchoSplit::Kind::kCr, 0};
            } else {
                const auto n =
                    WholeNumberFromText(value_, 1, static_cast<std::int64_t>(EchoLines::kMaxFrameBytes));
                if (!n)
                    return bad("lf, cr or a number of bytes from 1 to " +
                               std::to_string(EchoLines::kMaxFrameBytes));
                o().split = EchoSplit{EchoSplit::Kind::kEvery, static_cast<std::size_t>(*n)};
            }
        }
    }

    // A network address that does not parse, or a server where a client is meant.
    void network(const NetAddressParse& parsed) {
        if (!parsed.error.empty())
            return fail(name_ + ": " + parsed.error);
        if (name_ == "--port" && parsed.address && parsed.address->isServer())
            fail("--port " + value_ + ": to be the server, give --listen [ADDR:]PORT");
    }

    void checkWhole() {
        const RunOptions& opt = result_.options;
        std::vector<std::string> lines;
        if (!opt.port.empty())
            lines.emplace_back("--port");
        if (opt.virtualPort)
            lines.emplace_back("--virtual");
        if (!opt.listen.empty())
            lines.emplace_back("--listen");
        if (lines.size() > 1)
            return fail(lines[0] + " and " + lines[1] + ": give one of them, not both");
        if (lines.empty())
            return fail("--port PATH, --virtual or --listen [ADDR:]PORT is required");
        if (opt.rfc2217 && opt.listen.empty())
            return fail(
                "--rfc2217 goes with --listen; to connect to an RFC 2217 server, give --port "
                "rfc2217://HOST:PORT");
        if (!opt.paced && opt.listen.empty() && NetFormOf(opt.port) == NetForm::None)
            return fail(std::string(kPaceNoneOffTheNetwork));
        const int endings = int(opt.count.has_value()) + int(opt.durationMs.has_value()) +
                            int(opt.idleMs.has_value()) + int(opt.bytes.has_value());
        if (endings > 1)
            return fail(sending() ? "--count and --duration: give one of them at most"
                                  : "--duration, --idle and --bytes: give one of them at most");
        if (sending())
            checkSend();
        else
            checkEcho();
    }

    bool given(std::string_view name) const { return given_.contains(std::string(name)); }

    // A replay sends what its file holds: nothing of a stream applies, and a capture ends where it
    // ends (or, looping, when the run is ended). A script moves the weight the box holds, which a
    // counter overwrites and the Custom text does not carry.
    void checkSend() {
        const RunOptions& opt = result_.options;
        if (!opt.replay.empty()) {
            if (given("count"))
                return fail(
                    "--replay and --count: a replay ends at its file's end; --duration ends it "
                    "sooner");
            for (const std::string_view name : kStreamOptions) {
                if (given(name))
                    return fail("--replay and --" + std::string(name) +
                                ": a replay sends what its file holds, without a stream of its own");
            }
            return;
        }
        for (const std::string_view name : kReplayOnlyOptions) {
            if (given(name))
                return fail("--" + std::string(name) + " belongs to --replay FILE");
        }
        const std::string moves = !opt.script.empty() ? "--script" : "--control";
        if ((!opt.script.empty() || opt.control) && opt.counter != WeightMode::Standard)
            return fail("--counter and " + moves + ": both move the weight; give one of them");
        if ((!opt.script.empty() || opt.control) && opt.format == kFormatCustom)
            return fail(moves +
                        " moves the weight of the seven layouts; custom has none, its text is the "
                        "whole stream");
    }

    // Time stamps and frames are for the echoes that are text.
    void checkEcho() {
        const RunOptions& opt = result_.options;
        const std::string what = opt.timestamps ? "--timestamps" : "--split";
        if (!opt.timestamps && !opt.split)
            return;
        if (opt.echo == EchoMode::None)
            return fail(what + " needs --echo hex, ascii or decimal");
        if (opt.echo == EchoMode::Raw)
            return fail(what +
                        ": --echo raw writes the bytes as they came; give --echo hex, ascii or decimal");
    }

    const std::vector<std::string>& args_;
    RunCommandLine result_;
    bool help_ = false;
    bool version_ = false;
    std::set<std::string> given_;  // the long names of the options given
    std::string name_;
    std::string value_;
};

}  // namespace

OptionTable RunOptionTable(RunKind kind) {
    if (kind == RunKind::Send)
        return kSendOptions;
    return kReceiveOptions;
}

std::string_view RunKindName(RunKind kind) {
    return kind == RunKind::Send ? "send" : "receive";
}

RunCommandLine ParseRunCommandLine(RunKind kind, const std::vector<std::string>& args) {
    return Parser(kind, args).run();
}

std::string RunUsageText(RunKind kind) {
    const std::string ending =
        "Without an ending option the run goes on until SIGINT, SIGTERM or SIGHUP. However it ends, "
        "it ends as Close Port does: the port is released";
    if (kind == RunKind::Send) {
        return "Usage: quelt send (--port PATH | --virtual[=LINK] | --listen [ADDR:]PORT)\n"
               "                  [options]\n\n" +
               Wrapped(
                   "Sends a weight stream every interval, as the window's Send does, with no window; or "
                   "replays what a capture or a receive log holds.") +
               OptionsHelp(kSendOptions) + "\n" +
               Wrapped(ending +
                       ". Standard error gets one line at the start and a summary (streams sent and "
                       "skipped, or the bytes a replay sent and the chunks it skipped) at the end.") +
               "\n" +
               Wrapped(
                   "Exit status: 0 when the run ended as asked (or at a signal), 1 when the port could "
                   "not be opened or the device was lost, 2 for a usage error, a script or a replay's "
                   "file included that cannot be read or is refused, 3 when --count N ended the run "
                   "before N streams reached a far end that reads.") +
               "\nExamples:\n"
               "  quelt send --virtual=/tmp/scale --format sb400 --counter zeros --count 100\n"
               "  quelt send --port /dev/ttyUSB0 -b 9600 -p E -d 7 --weight 12.34 --count 10\n"
               "  quelt send --replay site.cap --port /tmp/scale\n";
    }
    return "Usage: quelt receive (--port PATH | --virtual[=LINK] | --listen [ADDR:]PORT)\n"
           "                     [options]\n\n" +
           Wrapped("Shows and logs what arrives, as the window's Receive does, with no window.") +
           OptionsHelp(kReceiveOptions) + "\n" +
           Wrapped(ending +
                   " and the log block completed. Standard error gets one line at the start and a "
                   "summary (bytes received, the log file) at the end.") +
           "\n" +
           Wrapped(
               "Exit status: 0 when the run ended as asked (or at a signal), 1 when the port could not "
               "be opened, the log, the capture or the echo could not be written or the device was "
               "lost, 2 for a usage error.") +
           "\nExamples:\n"
           "  quelt receive --port /dev/ttyUSB0 -b 9600 -p E -d 7 --echo ascii --idle 60\n"
           "  quelt receive --virtual=/tmp/scale --capture site.cap --idle 5\n";
}

}  // namespace quelt
