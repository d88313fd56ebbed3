#include "simulator/scale_options.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/near_miss.h"
#include "cli/option_help.h"
#include "cli/option_parser.h"
#include "encoding/number_text.h"
#include "net/net_address.h"
#include "scale/protocol_registry.h"
#include "scale/units.h"
#include "serial/line_settings.h"

namespace quelt {

namespace {

using scale::Mode;
using scale::Protocol;

constexpr std::array<std::string_view, 2> kModeWords{"continuous", "demand"};
constexpr std::array<std::string_view, 4> kUnitWords{"lb", "kg", "g", "oz"};
constexpr std::array<std::string_view, 2> kUnitCaseWords{"lower", "upper"};
constexpr std::array<std::string_view, 2> kOnOffWords{"on", "off"};
constexpr std::array<std::string_view, 5> kDecimalsWords{"0", "1", "2", "3", "4"};
static_assert(kDecimalsWords.size() == scale::kMaxDecimals + 1);
constexpr std::array<std::string_view, 3> kIncrementWords{"1", "2", "5"};

// The protocols' names in their rows' order, for the help and the messages.
std::span<const std::string_view> ProtocolWords() {
    return scale::ProtocolNames();
}

// --modbus-map FILE, named after the protocol's row as every protocol's name is.
std::string_view ModbusMapOption() {
    static const std::string name = std::string(scale::RowOf(Protocol::kModbus).name) + "-map";
    return name;
}

// The protocols whose rows allow an option: --unit-case (unitCase), --identifier (identifier).
std::vector<std::string_view> ProtocolsWith(bool scale::ProtocolRow::*allows) {
    std::vector<std::string_view> names;
    for (const scale::ProtocolRow& row : scale::ProtocolRows()) {
        if (row.*allows)
            names.push_back(row.name);
    }
    return names;
}

// "toledo (what it is), sma, ...": each name with its row's gloss, if it has one.
std::string ProtocolsHelp() {
    std::string text;
    for (const scale::ProtocolRow& row : scale::ProtocolRows()) {
        if (!text.empty())
            text += ", ";
        text += row.name;
        if (!row.gloss.empty())
            text += " (" + std::string(row.gloss) + ")";
    }
    return text;
}

// "default E for toledo and nci, N for sma": the protocols grouped by the default `of` their
// line, in the order the first of each group comes.
std::string DefaultsHelp(std::string (*of)(const scale::LineDefaults&)) {
    std::vector<std::pair<std::string, std::vector<std::string_view>>> groups;
    for (const scale::ProtocolRow& row : scale::ProtocolRows()) {
        const std::string value = of(row.line);
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == value; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {value, {}});
        group->second.push_back(row.name);
    }
    std::string text = "default ";
    for (const auto& [value, names] : groups) {
        if (&value != &groups.front().first)
            text += ", ";
        text += value + " for " + JoinedNames(names);
    }
    return text;
}

OptionTable Options() {
    static const std::string protocolHelp = ProtocolsHelp();
    static const std::string baudHelp =
        "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (" +
        DefaultsHelp([](const scale::LineDefaults& line) { return std::to_string(line.baud); }) + ")";
    static const std::string parityHelp =
        DefaultsHelp([](const scale::LineDefaults& line) { return std::string(1, line.parity); });
    static const std::string dataBitsHelp =
        DefaultsHelp([](const scale::LineDefaults& line) { return std::to_string(line.dataBits); });
    static const std::string unitCaseHelp = "the unit's letters in " +
                                            JoinedNames(ProtocolsWith(&scale::ProtocolRow::unitCase)) +
                                            " replies, \"lb\" or \"LB\" (default lower)";
    static const std::string identifierHelp =
        "the six-character identifier before each " +
        JoinedNames(ProtocolsWith(&scale::ProtocolRow::identifier)) +
        " printout, 22 characters a line, or 16 without it (default on)";
    static const std::string modbusUnitHelp =
        "the unit (server) address answered by --protocol " +
        std::string(scale::RowOf(Protocol::kModbus).name) +
        ", 1 to 247 (default 1); 0 is a broadcast: carried out, never answered";
    static const std::array options{
        Option{.name = "protocol",
               .value = OptionValue::Required,
               .valueName = "NAME",
               .help = protocolHelp,
               .hint = ValueHint::Words,
               .words = ProtocolWords(),
               .heading = "The line:"},
        Option{.name = "port",
               .value = OptionValue::Required,
               .valueName = "DEVICE",
               .help = "a serial device, e.g. /dev/ttyUSB0; or a device server or an indicator's "
                       "Ethernet port to connect to: tcp:HOST:PORT (socket://HOST:PORT too), bytes "
                       "raw, or rfc2217://HOST:PORT, which also sends the line's settings",
               .hint = ValueHint::Device},
        Option{.name = "virtual",
               .value = OptionValue::Optional,
               .valueName = "LINK",
               .help = "a pseudo-terminal pair made here; the host opens the path printed at the start, "
                       "or LINK, a symbolic link placed to it",
               .hint = ValueHint::File},
        Option{.name = "listen",
               .value = OptionValue::Required,
               .valueName = "[ADDR:]PORT",
               .help = "be an indicator with Ethernet that up to 8 hosts connect to, on 127.0.0.1 "
                       "unless ADDR is given (0.0.0.0 or [::] for every address; port 0 takes a free "
                       "one, named at the start): each host's commands are answered on its own "
                       "connection, and frames at the rate go to every host"},
        Option{.name = "rfc2217",
               .help = "with --listen: speak RFC 2217 (Telnet COM-PORT-OPTION); the settings a host "
                       "sets are told where they differ from the line's"},
        Option{.name = "pace",
               .value = OptionValue::Required,
               .valueName = "line|none",
               .help = "on a network line: line (the default) sends at the baud rate, each character "
                       "when a serial line would carry it, as a device server bridging a scale's serial "
                       "line does; none sends each frame and reply whole at once, as an indicator with "
                       "its own Ethernet port does",
               .hint = ValueHint::Words,
               .words = kPaceWords},
        Option{.name = "baud",
               .letter = 'b',
               .value = OptionValue::Required,
               .valueName = "N",
               .help = baudHelp,
               .hint = ValueHint::Words,
               .words = kBaudRates},
        Option{.name = "parity",
               .letter = 'p',
               .value = OptionValue::Required,
               .valueName = "N|E|O",
               .help = parityHelp,
               .hint = ValueHint::Words,
               .words = kParityWords},
        Option{.name = "databits",
               .letter = 'd',
               .value = OptionValue::Required,
               .valueName = "7|8",
               .help = dataBitsHelp,
               .hint = ValueHint::Words,
               .words = kDataBitsWords},
        Option{.name = "unit-id",
               .value = OptionValue::Required,
               .valueName = "N",
               .help = modbusUnitHelp,
               .heading = "Modbus:"},
        Option{.name = ModbusMapOption(),
               .value = OptionValue::Required,
               .valueName = "FILE",
               .help = "the registers and coils of a given indicator, one a line (docs/PROTOCOLS.md): "
                       "TABLE ADDRESS TYPE VALUE [order=ABCD] [scale=S]; read whole and checked "
                       "before anything opens, a refused line ends the program with status 2 "
                       "(default: the weights as int32 counts from holding register 0)",
               .hint = ValueHint::File},
        Option{.name = "mode",
               .value = OptionValue::Required,
               .valueName = "continuous|demand",
               .help = "continuous sends frames at the rate; demand (default) answers only",
               .hint = ValueHint::Words,
               .words = kModeWords,
               .heading = "The indicator:"},
        Option{.name = "rate",
               .value = OptionValue::Required,
               .valueName = "HZ",
               .help = "frames a second in continuous mode and repeats, 1 to 1000 (default 10)"},
        Option{.name = "unit",
               .value = OptionValue::Required,
               .valueName = "lb|kg|g|oz",
               .help = "default lb",
               .hint = ValueHint::Words,
               .words = kUnitWords},
        Option{.name = "unit-case",
               .value = OptionValue::Required,
               .valueName = "lower|upper",
               .help = unitCaseHelp,
               .hint = ValueHint::Words,
               .words = kUnitCaseWords},
        Option{.name = "identifier",
               .value = OptionValue::Required,
               .valueName = "on|off",
               .help = identifierHelp,
               .hint = ValueHint::Words,
               .words = kOnOffWords},
        Option{.name = "decimals",
               .value = OptionValue::Required,
               .valueName = "D",
               .help = "decimal places shown, 0 to 4 (default 2)",
               .hint = ValueHint::Words,
               .words = kDecimalsWords},
        Option{.name = "increment",
               .value = OptionValue::Required,
               .valueName = "1|2|5",
               .help = "display step in the last digit (default 1)",
               .hint = ValueHint::Words,
               .words = kIncrementWords},
        Option{.name = "capacity",
               .value = OptionValue::Required,
               .valueName = "C",
               .help = "in the unit (default 500)"},
        Option{.name = "weight",
               .value = OptionValue::Required,
               .valueName = "W",
               .help = "on the platform at the start (default 0)"},
        Option{.name = "script",
               .value = OptionValue::Required,
               .valueName = "FILE",
               .help = "one step a line, \"TIME word args\", times in seconds from the start:\n"
                       "  weight W | ramp W over S | noise A | overload | motion on|off | end\n"
                       "  fault no-reply N | delay S | partial | bad-checksum | garbage N | hangup S\n"
                       "  zero | tare | tare W | clear tare: the front panel's keys, refused as they are "
                       "(tare W presets a tare where the protocol has one); a refused one is "
                       "reported with its time\n"
                       "\"#\" starts a comment; FILE may be a pipe, and is read whole before anything "
                       "opens; a file that cannot be read or is over 1 MiB, or a refused line, ends the "
                       "program with status 2; a hang-up drops a virtual port with a link whole (a new "
                       "pair comes back under the link), only closes one without a link, a device or a "
                       "connection to a device server, and with --listen closes every host's "
                       "connection (a host may connect again once the line is back)",
               .hint = ValueHint::File,
               .heading = "What moves the weight:"},
        Option{.name = "control",
               .help = "the same words without a time, one a line, from standard input; a refused line "
                       "(also one over 4096 bytes or with a NUL byte, or a zero or tare the scale "
                       "refuses) is reported and ignored, the input's end changes nothing"},
        Option{.name = "seed",
               .value = OptionValue::Required,
               .valueName = "N",
               .help = "makes noise and garbage reproducible (default 1)"},
        Option{.name = "verbose",
               .letter = 'v',
               .help = "one line on standard error for every step and hang-up, for every host that "
                       "connects or leaves, and once a second for skipped frames and dropped commands",
               .heading = ""},
        Option{.name = "help", .letter = 'h', .help = "show this text and exit"},
        Option{.name = "version", .letter = 'V', .help = "show the version and exit"},
    };
    return options;
}

}  // namespace

ScaleCommand ParseScaleOptions(const std::vector<std::string>& args) {
    ScaleCommand result;
    ScaleOptions& o = result.options;
    auto fail = [&](std::string message) {
        if (result.action != ScaleCommand::Action::Error) {
            result.action = ScaleCommand::Action::Error;
            result.error = std::move(message);
        }
    };

    bool help = false;
    bool version = false;
    bool haveProtocol = false;
    bool haveUnitCase = false;
    bool haveIdentifier = false;
    std::string modbusGiven;  // an option only Modbus takes, as given
    std::optional<std::string> capacityText;
    std::optional<std::string> weightText;
    const std::vector<std::string> rest(args.size() > 2 ? args.begin() + 2 : args.end(), args.end());
    const ParsedOptions parsed = ParseOptions(Options(), rest);
    for (const GivenOption& given : parsed.given) {
        if (given.option == nullptr) {
            fail("unexpected argument '" + given.spelled + "'");
            continue;
        }
        const std::string name(given.option->name);
        if (name == "help" || name == "version") {
            (name == "help" ? help : version) = true;
            continue;
        }
        if (name == "virtual") {
            o.virtualPort = true;
            o.link = given.value.value_or("");
            if (given.value && given.value->empty())
                fail("--virtual=LINK needs a path for the link");
            continue;
        }
        if (name == "control" || name == "verbose" || name == "rfc2217") {
            (name == "control" ? o.control : name == "verbose" ? o.verbose : o.rfc2217) = true;
            continue;
        }
        const std::string value = given.value.value_or("");
        auto bad = [&](std::string_view expected) {
            fail("--" + name + " '" + value + "': " + std::string(expected));
        };

        if (name == "protocol") {
            const auto protocol = scale::ProtocolFromName(value);
            if (!protocol) {
                bad("the protocols are " + JoinedNames(ProtocolWords()));
                continue;
            }
            o.protocol = *protocol;
            haveProtocol = true;
        } else if (name == "port") {
            if (value.empty()) {
                bad("a device path is needed, for example /dev/ttyUSB0");
                continue;
            }
            const NetForm form = NetFormOf(value);
            if (form == NetForm::Listen) {
                bad("hosts connect to --listen [ADDR:]PORT");
                continue;
            }
            if (form != NetForm::None) {
                if (const NetAddressParse net = ParseNetDevice(value); !net.address) {
                    fail("--port: " + net.error);
                    continue;
                }
            }
            o.port = value;
        } else if (name == "listen") {
            if (const NetAddressParse net = ParseListenAddress(value); !net.address) {
                fail("--listen: " + net.error);
                continue;
            }
            o.listen = value;
        } else if (name == "pace") {
            if (!IsOneOf(kPaceWords, value)) {
                bad("the pace is " + JoinedNames(kPaceWords, "or"));
                continue;
            }
            o.paced = value == "line";
        } else if (name == "baud") {
            // The same rates, written the same way, as quelt send and quelt receive take.
            if (!IsOneOf(kBaudRates, value)) {
                bad("the baud rate is " + JoinedNames(kBaudRates, "or"));
                continue;
            }
            o.baud = std::stoi(value);
        } else if (name == "parity") {
            if (!IsOneOf(kParityWords, value)) {
                bad("the parity is " + JoinedNames(kParityWords, "or"));
                continue;
            }
            o.parity = value[0];
        } else if (name == "databits") {
            if (!IsOneOf(kDataBitsWords, value)) {
                bad("the data bits are " + JoinedNames(kDataBitsWords, "or"));
                continue;
            }
            o.dataBits = value[0] - '0';
        } else if (name == "mode") {
            if (value == "continuous") {
                o.mode = Mode::kContinuous;
            } else if (value == "demand") {
                o.mode = Mode::kDemand;
            } else {
                bad("the modes are " + JoinedNames(kModeWords));
            }
        } else if (name == "rate") {
            const auto rate = WholeNumberFromText(value, 1, 1000);
            if (!rate) {
                bad("the rate is 1 to 1000 frames a second");
                continue;
            }
            o.rateHz = static_cast<int>(*rate);
        } else if (name == "unit") {
            const auto unit = scale::UnitFromName(value);
            if (!unit) {
                bad("the units are " + JoinedNames(kUnitWords));
                continue;
            }
            o.indicator.unit = *unit;
        } else if (name == "unit-case") {
            if (!IsOneOf(kUnitCaseWords, value)) {
                bad("the unit case is " + JoinedNames(kUnitCaseWords, "or"));
                continue;
            }
            o.upperCaseUnits = value == "upper";
            haveUnitCase = true;
        } else if (name == "identifier") {
            if (!IsOneOf(kOnOffWords, value)) {
                bad("the identifier is " + JoinedNames(kOnOffWords, "or"));
                continue;
            }
            o.identifier = value == "on";
            haveIdentifier = true;
        } else if (name == "decimals") {
            const auto decimals = WholeNumberFromText(value, 0, scale::kMaxDecimals);
            if (!decimals) {
                bad("the decimal places are 0 to " + std::to_string(scale::kMaxDecimals));
                continue;
            }
            o.indicator.decimals = static_cast<int>(*decimals);
        } else if (name == "increment") {
            if (!IsOneOf(kIncrementWords, value)) {
                bad("the increment is " + JoinedNames(kIncrementWords, "or"));
                continue;
            }
            o.indicator.increment = value[0] - '0';
        } else if (name == "capacity") {
            capacityText = value;
        } else if (name == "weight") {
            weightText = value;
        } else if (name == "unit-id") {
            const auto unit = WholeNumberFromText(value, 1, 247);
            if (!unit) {
                bad("the unit is 1 to 247");
                continue;
            }
            o.modbusUnit = static_cast<int>(*unit);
            modbusGiven = "--unit-id";
        } else if (name == ModbusMapOption()) {
            if (value.empty()) {
                bad("a file name is needed");
                continue;
            }
            o.modbusMapPath = value;
            modbusGiven = "--" + std::string(ModbusMapOption());
        } else if (name == "script") {
            if (value.empty()) {
                bad("a file name is needed");
                continue;
            }
            o.scriptPath = value;
        } else if (name == "seed") {
            const auto seed = WholeNumberFromText(value, 0, 0xFFFF'FFFFLL);
            if (!seed) {
                bad("the seed is a whole number from 0 to 4294967295");
                continue;
            }
            o.seed = static_cast<std::uint32_t>(*seed);
        }
    }

    if (parsed.refusal)
        fail(parsed.refusal->message());

    // Capacity and weight are read at the decimals finally chosen, wherever --decimals stood.
    const int decimals = o.indicator.decimals;
    if (capacityText) {
        const auto counts = scale::CountsFromText(*capacityText, decimals);
        if (!counts || *counts <= 0 || *counts > 999'999'999LL) {
            fail("--capacity '" + *capacityText +
                 "': a positive weight of at most 999999999 counts is needed");
        } else {
            o.indicator.capacity = *counts;
        }
    } else {
        o.indicator.capacity = 500 * scale::PowerOfTen(decimals);
    }
    if (weightText) {
        const auto micros = scale::CountsFromText(*weightText, 6);
        if (!micros) {
            fail("--weight '" + *weightText + "': a weight such as 12.34 or -0.5 is needed");
        } else {
            o.weightMicros = *micros;
        }
    }

    if (result.action == ScaleCommand::Action::Error)
        return result;
    if (help || version) {
        result.action = help ? ScaleCommand::Action::Help : ScaleCommand::Action::Version;
        return result;
    }
    std::vector<std::string> lines;  // the lines given, in the order of the usage line
    if (!o.port.empty())
        lines.emplace_back("--port");
    if (o.virtualPort)
        lines.emplace_back("--virtual");
    if (!o.listen.empty())
        lines.emplace_back("--listen");
    if (!haveProtocol) {
        fail("--protocol is needed: " + JoinedNames(ProtocolWords(), "or"));
    } else if (haveUnitCase && !scale::RowOf(o.protocol).unitCase) {
        fail("--unit-case is for --protocol " +
             JoinedNames(ProtocolsWith(&scale::ProtocolRow::unitCase), "or") +
             ": the other protocols' units are fixed or not sent");
    } else if (haveIdentifier && !scale::RowOf(o.protocol).identifier) {
        fail("--identifier is for --protocol " +
             JoinedNames(ProtocolsWith(&scale::ProtocolRow::identifier), "or") +
             ": the other protocols' frames have none");
    } else if (!modbusGiven.empty() && o.protocol != Protocol::kModbus) {
        fail(modbusGiven + " is for --protocol " + std::string(scale::RowOf(Protocol::kModbus).name));
    } else if (lines.size() > 1) {
        fail(lines[0] + " and " + lines[1] + " exclude each other: the scale answers on one line");
    } else if (lines.empty()) {
        fail("a line is needed: --port DEVICE, --virtual[=LINK] or --listen [ADDR:]PORT");
    } else if (o.rfc2217 && o.listen.empty()) {
        fail("--rfc2217 is for --listen: a device server that speaks it is --port rfc2217://HOST:PORT");
    } else if (!o.paced && NetFormOf(ScaleLineDevice(o)) == NetForm::None) {
        fail(std::string(kPaceNoneOffTheNetwork));
    }
    return result;
}

std::string ScaleLineDevice(const ScaleOptions& options) {
    return options.listen.empty() ? options.port : "listen:" + options.listen;
}

std::string ScaleLineSettings(const ScaleOptions& options) {
    const scale::LineDefaults defaults = scale::DefaultLine(options.protocol);
    return std::to_string(options.baud.value_or(defaults.baud)) + ',' +
           options.parity.value_or(defaults.parity) + ',' +
           std::to_string(options.dataBits.value_or(defaults.dataBits)) + ",1";
}

OptionTable ScaleOptionTable() {
    return Options();
}

namespace {

// One line of the help's examples: the protocol's name from its row, then the rest of the line.
std::string Example(scale::Protocol protocol, std::string_view rest) {
    return "  quelt scale --protocol " + std::string(scale::ProtocolName(protocol)) + " " +
           std::string(rest) + "\n";
}

}  // namespace

std::string ScaleUsageText() {
    // The names after --protocol, one "|" between them; a name that would pass the help's width
    // starts a line of its own under the first.
    const std::string start = "Usage: quelt scale --protocol ";
    std::string names;
    std::size_t column = start.size();
    for (const std::string_view name : ProtocolWords()) {
        if (!names.empty()) {
            // "|name", and room for the "|" that may follow it at the line's end.
            const bool fits = column + 1 + name.size() + 1 <= kHelpWidth;
            names += fits ? "|" : "|\n" + std::string(start.size(), ' ');
            column = fits ? column + 1 : start.size();
        }
        names += name;
        column += name.size();
    }
    return start + names +
           "\n"
           "                   (--port DEVICE | --virtual[=LINK] | --listen [ADDR:]PORT)\n"
           "                   [options]\n\n" +
           Wrapped(
               "A weighing scale on a serial line or the network: it sends frames with status that "
               "agrees with the weight, answers the host's commands, and follows a script of weights "
               "and faults.") +
           OptionsHelp(Options()) + "\n" +
           Wrapped(
               "A frame or reply that would bring the output waiting for the line above a second of "
               "line time is skipped whole (with --listen for each host on its own), and a host's "
               "command over 256 bytes is dropped; the summary counts both, and the hosts that "
               "connected, left and were refused. A stop signal ends the run within half a second, "
               "whatever is queued.") +
           "\n" +
           Wrapped(
               "Exit status: 0 at an \"end\" step or on SIGINT, SIGTERM or SIGHUP; 1 when the line "
               "cannot be opened or is lost, or on an unexpected failure; 2 for a wrong command "
               "line, a script that cannot be read or is refused, or a standard input that --control "
               "cannot read.") +
           "\nExamples:\n" + Example(scale::Protocol::kToledo8217, "--virtual=/tmp/checkout --unit kg") +
           Example(scale::Protocol::kSics, "--listen 4001 --weight 12.34") +
           Example(scale::Protocol::kToledo, "--mode continuous --port /dev/ttyUSB0");
}

}  // namespace quelt
