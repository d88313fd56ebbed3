#include "app/run_options.h"

#include <algorithm>
#include <array>
#include <limits>

#include "encoding/number_text.h"
#include "serial/line_settings.h"

namespace quelt {

namespace {

struct FormatName {
    std::string_view name;
    std::int16_t code;
};
constexpr std::array<FormatName, 8> kFormatNames{{
    {"basic", 0},
    {"toledo", 1},
    {"sma", 2},
    {"iq355", 3},
    {"cardinal738", 4},
    {"sb200", 5},
    {"sb400", 6},
    {"custom", kFormatCustom},
}};

// The interval range of the window's timer, in milliseconds.
constexpr std::int64_t kMinIntervalMs = 1;
constexpr std::int64_t kMaxIntervalMs = 32767;
// A duration the event loop's timer can hold in one piece: about 24.8 days.
constexpr std::int64_t kMaxDurationMs = std::numeric_limits<int>::max();

enum class Only { Both, Send, Receive };

std::string Joined(auto const& names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? std::string(" ") + std::string(last) + " " : std::string(", ");
        text += names[i];
    }
    return text;
}

std::string FormatNames() {
    std::vector<std::string_view> names;
    for (const FormatName& f : kFormatNames)
        names.push_back(f.name);
    return Joined(names, "or");
}

class Parser {
public:
    Parser(RunKind kind, const std::vector<std::string>& args) : args_(args) { result_.options.kind = kind; }

    RunCommandLine run() {
        for (i_ = 0; i_ < args_.size() && result_.error.empty(); ++i_)
            one(args_[i_]);
        if (result_.error.empty() && !help_)
            checkWhole();
        if (!result_.error.empty())
            result_.action = RunCommandLine::Action::Error;
        else if (help_)
            result_.action = RunCommandLine::Action::Help;
        return result_;
    }

private:
    RunOptions& o() { return result_.options; }
    bool sending() const { return result_.options.kind == RunKind::Send; }

    void fail(std::string message) {
        if (result_.error.empty())
            result_.error = std::move(message);
    }

    // Splits "--name=value"; takes the next argument as the value when the option needs one.
    void one(std::string_view arg) {
        if (arg == "--help" || arg == "-h") {
            help_ = true;
            return;
        }
        if (!arg.starts_with("--")) {
            fail("unexpected argument \"" + std::string(arg) + "\" (try 'quelt " +
                 std::string(RunKindName(o().kind)) + " --help')");
            return;
        }
        const auto eq = arg.find('=');
        name_ = std::string(arg.substr(0, eq));
        inlineValue_ = eq != std::string_view::npos;
        value_ = inlineValue_ ? std::string(arg.substr(eq + 1)) : std::string();

        if (name_ == "--virtual") {
            o().virtualPort = true;
            o().link = value_;
            if (inlineValue_ && value_.empty())
                fail("--virtual= needs a link path, or give --virtual alone");
            return;
        }
        if (name_ == "--time-stamp" || name_ == "--verbose") {
            if (inlineValue_) {
                fail(name_ + " takes no value");
                return;
            }
            if (name_ == "--verbose") {
                o().verbose = true;
            } else if (allowed(Only::Send)) {
                o().timeStamp = true;
            }
            return;
        }
        valued();
    }

    bool allowed(Only only) {
        if (only == Only::Send && !sending()) {
            fail(name_ + " is for quelt send only");
            return false;
        }
        if (only == Only::Receive && sending()) {
            fail(name_ + " is for quelt receive only");
            return false;
        }
        return true;
    }

    bool takeValue() {
        if (!inlineValue_) {
            if (i_ + 1 >= args_.size()) {
                fail(name_ + " needs a value");
                return false;
            }
            value_ = args_[++i_];
        }
        if (value_.empty()) {
            fail(name_ + " needs a value");
            return false;
        }
        return true;
    }

    void bad(const std::string& accepted) { fail(name_ + ": " + accepted + ", not \"" + value_ + "\""); }

    void seconds(std::optional<std::int64_t>& into) {
        const auto ms = RoundedNumberFromText(value_, 3, 1, kMaxDurationMs);
        if (!ms)
            return bad("seconds from 0.001 to 2147483.647");
        into = *ms;
    }

    void valued() {
        struct Option {
            std::string_view name;
            Only only;
        };
        static constexpr std::array<Option, 15> kOptions{{
            {"--port", Only::Both},
            {"--baud", Only::Both},
            {"--parity", Only::Both},
            {"--databits", Only::Both},
            {"--format", Only::Send},
            {"--weight", Only::Send},
            {"--counter", Only::Send},
            {"--step", Only::Send},
            {"--interval", Only::Send},
            {"--count", Only::Send},
            {"--duration", Only::Both},
            {"--idle", Only::Receive},
            {"--bytes", Only::Receive},
            {"--log", Only::Receive},
            {"--echo", Only::Receive},
        }};
        const auto* option = std::find_if(kOptions.begin(), kOptions.end(),
                                          [&](const Option& opt) { return opt.name == name_; });
        if (option == kOptions.end()) {
            fail("unknown option " + name_ + " (try 'quelt " + std::string(RunKindName(o().kind)) +
                 " --help')");
            return;
        }
        if (!allowed(option->only) || !takeValue())
            return;

        if (name_ == "--port") {
            o().port = value_;
        } else if (name_ == "--baud") {
            if (std::find(kBaudRates.begin(), kBaudRates.end(), value_) == kBaudRates.end())
                return bad(Joined(kBaudRates, "or"));
            o().baud = value_;
        } else if (name_ == "--parity") {
            if (value_ != "N" && value_ != "E" && value_ != "O")
                return bad("N, E or O");
            o().parity = value_;
        } else if (name_ == "--databits") {
            if (value_ != "7" && value_ != "8")
                return bad("7 or 8");
            o().databits = value_;
        } else if (name_ == "--format") {
            const auto* f = std::find_if(kFormatNames.begin(), kFormatNames.end(),
                                         [&](const FormatName& n) { return n.name == value_; });
            if (f == kFormatNames.end())
                return bad(FormatNames());
            o().format = f->code;
        } else if (name_ == "--weight") {
            o().weight = value_;
        } else if (name_ == "--counter") {
            if (value_ == "spaces")
                o().counter = WeightMode::Spaces;
            else if (value_ == "zeros")
                o().counter = WeightMode::Zeros;
            else
                return bad("spaces or zeros");
        } else if (name_ == "--step") {
            // The step box's rule: a number that rounds to a 32-bit whole number.
            if (!RoundedNumberFromText(value_, 0, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()))
                return bad("a whole number from -2147483648 to 2147483647");
            o().step = value_;
        } else if (name_ == "--interval") {
            if (!RoundedNumberFromText(value_, 3, kMinIntervalMs, kMaxIntervalMs))
                return bad("seconds from 0.001 to 32.767");
            o().interval = value_;
        } else if (name_ == "--count") {
            const auto n = WholeNumberFromText(value_, 1, std::numeric_limits<std::int64_t>::max());
            if (!n)
                return bad("a whole number of streams from 1");
            o().count = n;
        } else if (name_ == "--bytes") {
            const auto n = WholeNumberFromText(value_, 1, std::numeric_limits<std::int64_t>::max());
            if (!n)
                return bad("a whole number of bytes from 1");
            o().bytes = n;
        } else if (name_ == "--duration") {
            seconds(o().durationMs);
        } else if (name_ == "--idle") {
            seconds(o().idleMs);
        } else if (name_ == "--log") {
            o().log = value_;
        } else if (name_ == "--echo") {
            if (value_ == "raw")
                o().echo = EchoMode::Raw;
            else if (value_ == "ascii")
                o().echo = EchoMode::Ascii;
            else if (value_ == "decimal")
                o().echo = EchoMode::Decimal;
            else
                return bad("raw, ascii or decimal");
        }
    }

    void checkWhole() {
        const RunOptions& opt = result_.options;
        if (opt.virtualPort && !opt.port.empty())
            return fail("--port and --virtual: give one of them, not both");
        if (!opt.virtualPort && opt.port.empty())
            return fail("--port PATH or --virtual is required (try 'quelt " +
                        std::string(RunKindName(opt.kind)) + " --help')");
        const int endings = int(opt.count.has_value()) + int(opt.durationMs.has_value()) +
                            int(opt.idleMs.has_value()) + int(opt.bytes.has_value());
        if (endings > 1)
            return fail(sending() ? "--count and --duration: give one of them at most"
                                  : "--duration, --idle and --bytes: give one of them at most");
    }

    const std::vector<std::string>& args_;
    std::size_t i_ = 0;
    RunCommandLine result_;
    bool help_ = false;
    std::string name_;
    std::string value_;
    bool inlineValue_ = false;
};

}  // namespace

std::string_view RunKindName(RunKind kind) {
    return kind == RunKind::Send ? "send" : "receive";
}

RunCommandLine ParseRunCommandLine(RunKind kind, const std::vector<std::string>& args) {
    return Parser(kind, args).run();
}

std::string RunUsageText(RunKind kind) {
    const std::string common =
        "  --port PATH          the serial device (a tty, a USB adapter, one end of a pair)\n"
        "  --virtual[=LINK]     make a pseudo-terminal pair and be its device end; the far end\n"
        "                       opens the path printed on standard error (or LINK, a symbolic\n"
        "                       link to it)\n"
        "  --baud N             300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
        "                       (default 1200)\n"
        "  --parity N|E|O       (default N)\n"
        "  --databits 7|8       (default 8; one stop bit)\n";
    const std::string tail =
        "  --verbose            say more on standard error while running\n"
        "  --help               show this text and exit\n"
        "\n"
        "Without an ending option the run goes on until SIGINT, SIGTERM or SIGHUP. However it\n"
        "ends, it ends as Close Port does: the port is released";

    if (kind == RunKind::Send) {
        return "Usage: quelt send --port PATH | --virtual[=LINK] [options]\n"
               "\n"
               "Sends a weight stream every interval, as the window's Send does, with no window.\n"
               "\n"
               "Options:\n" +
               common +
               "  --format NAME        basic, toledo, sma, iq355, cardinal738, sb200, sb400 or\n"
               "                       custom (default basic)\n"
               "  --weight TEXT        the weight box's text (default 123456); for custom, the\n"
               "                       Custom text with its <NAME> codes, e.g. '<STX>12<CR><LF>'.\n"
               "                       As typed into the window: a character outside Latin-1 is\n"
               "                       sent as one \"?\" (and told once on standard error)\n"
               "  --counter spaces|zeros  send a counter instead of the typed weight\n"
               "  --step N             the counter's step (default 1); a number with a fraction is\n"
               "                       rounded to a whole number, an exact half to the even one\n"
               "  --time-stamp         attach the time to every stream\n"
               "  --interval S         seconds between streams, 0.001 to 32.767 (default .5),\n"
               "                       rounded to whole milliseconds, an exact half to the even one\n"
               "  --count N            stop after N streams are on the line\n"
               "  --duration S         stop after S seconds\n" +
               tail + ".\n" +
               "Give at most one of --count and --duration.\n"
               "Standard error gets one line at the start and a summary (streams sent and skipped)\n"
               "at the end.\n"
               "\n"
               "Exit status: 0 when the run ended as asked (or at a signal), 1 when the port could not be\n"
               "opened or the device was lost, 2 for a usage error.\n";
    }
    return "Usage: quelt receive --port PATH | --virtual[=LINK] [options]\n"
           "\n"
           "Shows and logs what arrives, as the window's Receive does, with no window.\n"
           "\n"
           "Options:\n" +
           common +
           "  --log FILE           append the run's block to FILE (relative to the current\n"
           "                       directory; default logfile.txt there)\n"
           "  --echo raw|ascii|decimal  print what arrives on standard output as it arrives:\n"
           "                       the bytes, the ASCII view (a line break after each <LF>, in\n"
           "                       the terminal's encoding) or the decimal view. A reader that\n"
           "                       goes away (| head) ends the run as a stop signal does\n"
           "  --duration S         stop after S seconds\n"
           "  --idle S             stop after S seconds with no byte\n"
           "  --bytes N            stop after N bytes\n" +
           tail + " and the log block completed.\n" +
           "Give at most one of --duration, --idle and --bytes.\n"
           "Standard error gets one line at the start and a summary (bytes received, the log file)\n"
           "at the end.\n"
           "\n"
           "Exit status: 0 when the run ended as asked (or at a signal), 1 when the port could not be\n"
           "opened, the log or the echo could not be written or the device was lost, 2 for a usage\n"
           "error.\n";
}

}  // namespace quelt
