#include "reader/read_options.h"

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string_view>

#include "cli/near_miss.h"
#include "cli/option_help.h"
#include "cli/option_parser.h"
#include "cli/run_endings.h"
#include "encoding/formats.h"
#include "encoding/number_text.h"
#include "net/net_address.h"
#include "scale/protocol_registry.h"
#include "serial/line_settings.h"

namespace quelt {

namespace {

// The seven layouts of quelt send; Custom has no frame to find.
constexpr auto kLayoutWords = [] {
    std::array<std::string_view, kFixedLayouts> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = kFormatNames[i].name;
    return words;
}();
constexpr std::array<std::string_view, 3> kFormatWords{"text", "csv", "jsonl"};
// quelt send's line, for a layout.
constexpr scale::LineDefaults kLayoutLine{1200, 'N', 8, 1};
// The longest interval between weight requests.
constexpr std::int64_t kMaxPollMs = 3'600'000;

std::string ProtocolsHelp() {
    std::string text = "read what this protocol's indicators send: ";
    std::vector<std::string_view> names;
    for (const scale::ProtocolRow& row : scale::ProtocolRows())
        names.push_back(row.name);
    return text + JoinedNames(names, "or") +
           " (the protocols of quelt scale); one that answers only when asked is polled with its "
           "weight request";
}

OptionTable Options() {
    static const std::string protocolHelp = ProtocolsHelp();
    static const std::array options{
        Option{.name = "protocol",
               .value = OptionValue::Required,
               .valueName = "NAME",
               .help = protocolHelp,
               .hint = ValueHint::Words,
               .words = scale::ProtocolNames(),
               .heading = "What is read (one of them):"},
        Option{.name = "layout",
               .value = OptionValue::Required,
               .valueName = "NAME",
               .help = "read the streams of quelt send --format NAME: basic, toledo, sma, iq355, "
                       "cardinal738, sb200 or sb400, the weight as sent and as a number where it is one",
               .hint = ValueHint::Words,
               .words = kLayoutWords},
        Option{.name = "identify",
               .help = "find out which protocol and line settings the indicator speaks: listen, then "
                       "send each protocol's weight request once with a pause after it until one "
                       "answers (never a zero or a tare), and on a serial device do the same at the "
                       "usual rates and parities; tells what gave valid frames and the options to "
                       "read it with"},
        Option{.name = "port",
               .value = OptionValue::Required,
               .valueName = "PATH",
               .help = "the serial device, or an indicator or device server on the network: "
                       "tcp:HOST:PORT (also socket://HOST:PORT) or rfc2217://HOST:PORT",
               .hint = ValueHint::Device,
               .heading = "Where it is read from (one of them):",
               .prefixes = kNetClientPrefixes},
        Option{.name = "virtual",
               .value = OptionValue::Optional,
               .valueName = "LINK",
               .help = "make a pseudo-terminal pair; the indicator's side opens the path printed on "
                       "standard error (or LINK, a symbolic link to it)",
               .hint = ValueHint::File},
        Option{.name = "listen",
               .value = OptionValue::Required,
               .valueName = "[ADDR:]PORT",
               .help = "be the server an indicator connects to over TCP, on 127.0.0.1 unless ADDR "
                       "is given; port 0 takes a free one, which the start line tells"},
        Option{.name = "rfc2217", .help = "with --listen: speak RFC 2217 (Telnet COM-PORT-OPTION)"},
        Option{.name = "replay",
               .value = OptionValue::Required,
               .valueName = "FILE",
               .help = "decode a capture of quelt receive --capture (docs/CAPTURE.md) instead of a "
                       "line, each chunk at its time; the line settings are the capture's unless "
                       "given",
               .hint = ValueHint::File},
        Option{.name = "baud",
               .letter = 'b',
               .value = OptionValue::Required,
               .valueName = "N",
               .help = "300 to 115200 (default: the protocol's, 1200 for a layout)",
               .hint = ValueHint::Words,
               .words = kBaudRates},
        Option{.name = "parity",
               .letter = 'p',
               .value = OptionValue::Required,
               .valueName = "N|E|O",
               .help = "(default: the protocol's, N for a layout)",
               .hint = ValueHint::Words,
               .words = kParityWords},
        Option{.name = "databits",
               .letter = 'd',
               .value = OptionValue::Required,
               .valueName = "7|8",
               .help = "(default: the protocol's, 8 for a layout; one stop bit)",
               .hint = ValueHint::Words,
               .words = kDataBitsWords},
        Option{.name = "poll",
               .value = OptionValue::Required,
               .valueName = "S",
               .help = "send the protocol's weight request every S seconds (default 0.2 for a "
                       "protocol whose indicators answer only when asked); 0 only listens, as for "
                       "an indicator in continuous mode",
               .heading = "Talking to the indicator:"},
        Option{.name = "control",
               .help = "requests from standard input, one a line: zero, tare, clear tare, print, or "
                       "weight (one weight request now), each sent as the protocol's request; one the "
                       "protocol has not is told and ignored"},
        Option{.name = "format",
               .value = OptionValue::Required,
               .valueName = "text|csv|jsonl",
               .help = "one line a reading on standard output: for a person (default), a CSV table "
                       "with its header, or JSON Lines with the keys time, elapsed, weight, text, "
                       "unit, net, stable, zero, over, under, checksum (and raw)",
               .hint = ValueHint::Words,
               .words = kFormatWords,
               .heading = "What is shown:"},
        Option{.name = "raw", .help = "add each frame's bytes in hexadecimal"},
        Option{.name = "count",
               .value = OptionValue::Required,
               .valueName = "N",
               .help = "stop after N readings",
               .heading = "How the run ends (at most one of them):"},
        Option{.name = "duration",
               .value = OptionValue::Required,
               .valueName = "S",
               .help = "stop after S seconds"},
        Option{.name = "idle",
               .value = OptionValue::Required,
               .valueName = "S",
               .help = "stop after S seconds with no byte"},
        Option{.name = "verbose",
               .letter = 'v',
               .help = "say on standard error every weight request sent",
               .heading = ""},
        Option{.name = "help", .letter = 'h', .help = "show this text and exit"},
        Option{.name = "version", .letter = 'V', .help = "show the version and exit"},
    };
    return options;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& args) : args_(args) {}

    ReadCommand run() {
        const ParsedOptions parsed = ParseOptions(Options(), args_);
        for (const GivenOption& given : parsed.given) {
            one(given);
            if (!result_.error.empty())
                break;
        }
        if (result_.error.empty() && parsed.refusal)
            fail(parsed.refusal->message());
        if (result_.error.empty() && !help_ && !version_)
            whole();
        if (!result_.error.empty())
            result_.action = ReadCommand::Action::Error;
        else if (help_)
            result_.action = ReadCommand::Action::Help;
        else if (version_)
            result_.action = ReadCommand::Action::Version;
        return result_;
    }

private:
    ReadOptions& o() { return result_.options; }

    void fail(std::string message) {
        if (result_.error.empty())
            result_.error = std::move(message);
    }
    void bad(const std::string& accepted) { fail(name_ + ": " + accepted + ", not \"" + value_ + "\""); }

    void one(const GivenOption& given) {
        if (given.option == nullptr)
            return fail("unexpected argument \"" + given.spelled + "\"");
        const std::string_view name = given.option->name;
        name_ = "--" + std::string(name);
        value_ = given.value.value_or("");
        given_.insert(std::string(name));
        if (name == "help" || name == "version") {
            (name == "help" ? help_ : version_) = true;
        } else if (name == "virtual") {
            o().virtualPort = true;
            o().link = value_;
            if (given.value && value_.empty())
                fail("--virtual= needs a link path, or give --virtual alone");
        } else if (name == "identify" || name == "rfc2217" || name == "control" || name == "raw" ||
                   name == "verbose") {
            (name == "identify"  ? o().identify
             : name == "rfc2217" ? o().rfc2217
             : name == "control" ? o().control
             : name == "raw"     ? o().raw
                                 : o().verbose) = true;
        } else if (value_.empty()) {
            fail(name_ + " needs a value");
        } else {
            valued(name);
        }
    }

    void valued(std::string_view name) {
        if (name == "protocol") {
            const auto protocol = scale::ProtocolFromName(value_);
            if (!protocol)
                return bad(JoinedNames(scale::ProtocolNames(), "or"));
            o().protocol = protocol;
        } else if (name == "layout") {
            const auto* found = std::find_if(kFormatNames.begin(), kFormatNames.begin() + kFixedLayouts,
                                             [&](const FormatName& f) { return f.name == value_; });
            if (found == kFormatNames.begin() + kFixedLayouts)
                return bad(JoinedNames(kLayoutWords, "or"));
            o().layout = found->code;
        } else if (name == "port") {
            if (NetFormOf(value_) != NetForm::None) {
                const NetAddressParse parsed = ParseNetDevice(value_);
                if (!parsed.error.empty())
                    return fail(name_ + ": " + parsed.error);
                if (parsed.address && parsed.address->isServer())
                    return fail("--port " + value_ + ": to be the server, give --listen [ADDR:]PORT");
            }
            o().port = value_;
        } else if (name == "listen") {
            const NetAddressParse parsed = ParseListenAddress(value_);
            if (!parsed.error.empty())
                return fail(name_ + ": " + parsed.error);
            o().listen = value_;
        } else if (name == "replay") {
            o().replay = value_;
        } else if (name == "baud") {
            if (!IsOneOf(kBaudRates, value_))
                return bad(JoinedNames(kBaudRates, "or"));
            o().baud = std::stoi(value_);
        } else if (name == "parity") {
            if (!IsOneOf(kParityWords, value_))
                return bad(JoinedNames(kParityWords, "or"));
            o().parity = value_[0];
        } else if (name == "databits") {
            if (!IsOneOf(kDataBitsWords, value_))
                return bad(JoinedNames(kDataBitsWords, "or"));
            o().dataBits = value_[0] - '0';
        } else if (name == "poll") {
            const auto ms = RoundedNumberFromText(value_, 3, 0, kMaxPollMs);
            if (!ms || (*ms == 0 && TrimBlanks(value_).find_first_not_of("0.") != std::string_view::npos))
                return bad("seconds from 0.001 to 3600, or 0 to only listen");
            o().pollMs = *ms;
        } else if (name == "format") {
            const auto* found = std::find(kFormatWords.begin(), kFormatWords.end(), value_);
            if (found == kFormatWords.end())
                return bad(JoinedNames(kFormatWords, "or"));
            o().format = static_cast<ReadingFormat>(found - kFormatWords.begin());
        } else if (name == "count") {
            o().count = RunCountFromText(value_);
            if (!o().count)
                bad("a whole number of readings from 1");
        } else if (name == "duration" || name == "idle") {
            auto& into = name == "duration" ? o().durationMs : o().idleMs;
            into = RunMsFromText(value_);
            if (!into)
                bad(std::string(kRunSecondsAccepted));
        }
    }

    bool given(std::string_view name) const { return given_.contains(std::string(name)); }

    void whole() {
        const ReadOptions& opt = o();
        const int what = int(opt.protocol.has_value()) + int(opt.layout.has_value()) + int(opt.identify);
        if (what == 0)
            return fail("--protocol NAME, --layout NAME or --identify is needed");
        if (what > 1)
            return fail("--protocol, --layout and --identify: give one of them");
        std::vector<std::string> lines;
        for (const auto& [present, option] :
             {std::pair{!opt.port.empty(), "--port"}, std::pair{opt.virtualPort, "--virtual"},
              std::pair{!opt.listen.empty(), "--listen"}, std::pair{!opt.replay.empty(), "--replay"}}) {
            if (present)
                lines.emplace_back(option);
        }
        if (lines.size() > 1)
            return fail(lines[0] + " and " + lines[1] + ": give one of them, not both");
        if (lines.empty())
            return fail("--port PATH, --virtual, --listen [ADDR:]PORT or --replay FILE is required");
        if (opt.rfc2217 && opt.listen.empty())
            return fail("--rfc2217 goes with --listen; an RFC 2217 server is --port rfc2217://HOST:PORT");
        const int endings =
            int(opt.count.has_value()) + int(opt.durationMs.has_value()) + int(opt.idleMs.has_value());
        if (endings > 1)
            return fail("--count, --duration and --idle: give one of them at most");
        if (!opt.replay.empty()) {
            for (const std::string_view talk : {"poll", "control"}) {
                if (given(talk))
                    return fail("--replay and --" + std::string(talk) +
                                ": a capture is only read, nothing is sent");
            }
        }
        if (opt.identify) {
            for (const std::string_view other : {"poll", "control", "count", "format", "raw"}) {
                if (given(other))
                    return fail("--identify and --" + std::string(other) +
                                ": identifying tells what it found, and sends only weight requests");
            }
        }
        if (opt.layout && (given("poll") || given("control")))
            return fail("--layout reads what quelt send streams; a layout has no requests to send");
    }

    const std::vector<std::string>& args_;
    ReadCommand result_;
    bool help_ = false;
    bool version_ = false;
    std::set<std::string> given_;
    std::string name_;
    std::string value_;
};

}  // namespace

OptionTable ReadOptionTable() {
    return Options();
}

ReadCommand ParseReadOptions(const std::vector<std::string>& args) {
    return Parser(args).run();
}

std::string ReadLineDevice(const ReadOptions& options) {
    return options.listen.empty() ? options.port : "listen:" + options.listen;
}

std::string ReadLineSettings(const ReadOptions& options) {
    const scale::LineDefaults defaults =
        options.protocol ? scale::DefaultLine(*options.protocol) : kLayoutLine;
    return std::to_string(options.baud.value_or(defaults.baud)) + ',' +
           options.parity.value_or(defaults.parity) + ',' +
           std::to_string(options.dataBits.value_or(defaults.dataBits)) + ",1";
}

std::int64_t PollMsOf(const ReadOptions& options) {
    if (options.pollMs)
        return *options.pollMs;
    if (!options.protocol || scale::RowOf(*options.protocol).sendsOnItsOwn)
        return 0;
    return kDefaultPollMs;
}

std::string ReadUsageText() {
    return "Usage: quelt read (--protocol NAME | --layout NAME | --identify)\n"
           "                  (--port PATH | --virtual[=LINK] | --listen [ADDR:]PORT\n"
           "                   | --replay FILE)\n"
           "                  [options]\n\n" +
           Wrapped(
               "Reads an indicator: every frame it sends decoded into one line a reading (the time, "
               "the weight as sent and as a number, unit, gross or net, stable or motion, centre of "
               "zero, over and under, the checksum); the protocol's other replies, frames cut by a "
               "gap and bytes that belong to no frame are told on standard error and counted.") +
           OptionsHelp(Options()) + "\n" +
           Wrapped(
               "Without an ending option the run goes on until SIGINT, SIGTERM or SIGHUP (a capture: "
               "until its end). Standard error gets one line at the start and a summary at the end: "
               "readings and readings a second, the gaps between readings (p50, p99, max), bad "
               "checksums, cut frames, unframed bytes, replies, the time in motion and the weight "
               "range.") +
           "\n" +
           Wrapped(
               "Exit status: 0 when the run ended as asked (or at a signal) with readings, 1 when the "
               "line could not be opened or was lost, 2 for a usage error or a capture that cannot be "
               "read, 4 when nothing decodable arrived (with --identify: no protocol found).") +
           "\nExamples:\n"
           "  quelt read --protocol " +
           std::string(scale::ProtocolName(scale::Protocol::kSics)) +
           " --port /dev/ttyUSB0 --format jsonl --duration 60\n"
           "  quelt read --identify --port /dev/ttyUSB0\n"
           "  quelt read --layout sb400 --replay site.cap\n";
}

}  // namespace quelt
