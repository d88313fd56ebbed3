#include "app/scale_options.h"

#include <algorithm>
#include <string_view>

#include "encoding/number_text.h"
#include "scale/units.h"
#include "serial/line_pacer.h"
#include "serial/line_settings.h"

namespace quelt {

namespace {

using scale::Mode;
using scale::Protocol;

// The options that take a value, by name without the dashes.
constexpr std::string_view kValueOptions[] = {
    "protocol",  "port",     "baud",      "parity",   "databits", "mode",   "rate",
    "unit",      "decimals", "increment", "capacity", "weight",   "script", "seed",
    "unit-case",  // nci only
};

// "300, 600, … 57600 or 115200".
std::string BaudRatesText() {
    std::string text;
    for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
        if (i > 0)
            text += i + 1 == kBaudRates.size() ? " or " : ", ";
        text += kBaudRates[i];
    }
    return text;
}

bool TakesValue(std::string_view name) {
    for (std::string_view option : kValueOptions) {
        if (option == name)
            return true;
    }
    return false;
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
    bool haveProtocol = false;
    bool haveUnitCase = false;
    std::optional<std::string> capacityText;
    std::optional<std::string> weightText;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            fail("unexpected argument '" + std::string(arg) + "'");
            continue;
        }
        const auto eq = arg.find('=');
        const std::string name(arg.substr(2, eq == std::string_view::npos ? arg.npos : eq - 2));
        std::optional<std::string> inlineValue;
        if (eq != std::string_view::npos)
            inlineValue = std::string(arg.substr(eq + 1));

        if (name == "virtual") {
            o.virtualPort = true;
            o.link = inlineValue.value_or("");
            if (inlineValue && inlineValue->empty())
                fail("--virtual=LINK needs a path for the link");
            continue;
        }
        if (name == "control" || name == "verbose") {
            if (inlineValue)
                fail("--" + name + " takes no value");
            (name == "control" ? o.control : o.verbose) = true;
            continue;
        }
        if (!TakesValue(name)) {
            fail("unknown option --" + name);
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            fail("--" + name + " needs a value");
            continue;
        }
        auto bad = [&](std::string_view expected) {
            fail("--" + name + " '" + value + "': " + std::string(expected));
        };

        if (name == "protocol") {
            const auto protocol = scale::ProtocolFromName(value);
            if (!protocol) {
                bad("the protocols are toledo, toledo8217, sma, sics and nci");
                continue;
            }
            o.protocol = *protocol;
            haveProtocol = true;
        } else if (name == "port") {
            if (value.empty()) {
                bad("a device path is needed, for example /dev/ttyUSB0");
                continue;
            }
            o.port = value;
        } else if (name == "baud") {
            // The same rates, written the same way, as quelt send and quelt receive take.
            if (std::find(kBaudRates.begin(), kBaudRates.end(), value) == kBaudRates.end()) {
                bad("the baud rate is " + BaudRatesText());
                continue;
            }
            o.baud = std::stoi(value);
        } else if (name == "parity") {
            if (value != "N" && value != "E" && value != "O") {
                bad("the parity is N, E or O");
                continue;
            }
            o.parity = value[0];
        } else if (name == "databits") {
            if (value != "7" && value != "8") {
                bad("the data bits are 7 or 8");
                continue;
            }
            o.dataBits = value[0] - '0';
        } else if (name == "mode") {
            if (value == "continuous") {
                o.mode = Mode::kContinuous;
            } else if (value == "demand") {
                o.mode = Mode::kDemand;
            } else {
                bad("the modes are continuous and demand");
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
                bad("the units are lb, kg, g and oz");
                continue;
            }
            o.indicator.unit = *unit;
        } else if (name == "unit-case") {
            if (value != "lower" && value != "upper") {
                bad("the unit case is lower or upper");
                continue;
            }
            o.upperCaseUnits = value == "upper";
            haveUnitCase = true;
        } else if (name == "decimals") {
            const auto decimals = WholeNumberFromText(value, 0, scale::kMaxDecimals);
            if (!decimals) {
                bad("the decimal places are 0 to " + std::to_string(scale::kMaxDecimals));
                continue;
            }
            o.indicator.decimals = static_cast<int>(*decimals);
        } else if (name == "increment") {
            if (value != "1" && value != "2" && value != "5") {
                bad("the increment is 1, 2 or 5");
                continue;
            }
            o.indicator.increment = value[0] - '0';
        } else if (name == "capacity") {
            capacityText = value;
        } else if (name == "weight") {
            weightText = value;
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
    if (help) {
        result.action = ScaleCommand::Action::Help;
        return result;
    }
    if (!haveProtocol) {
        fail("--protocol is needed: toledo, toledo8217, sma, sics or nci");
    } else if (haveUnitCase && o.protocol != Protocol::kNci) {
        fail("--unit-case is for --protocol nci: the other protocols' units are fixed or not sent");
    } else if (o.virtualPort && !o.port.empty()) {
        fail("--port and --virtual exclude each other: the scale answers on one line");
    } else if (!o.virtualPort && o.port.empty()) {
        fail("a line is needed: --port PATH or --virtual[=LINK]");
    }
    return result;
}

std::string ScaleLineSettings(const ScaleOptions& options) {
    const scale::LineDefaults defaults = scale::DefaultLine(options.protocol);
    return std::to_string(options.baud.value_or(defaults.baud)) + ',' +
           options.parity.value_or(defaults.parity) + ',' +
           std::to_string(options.dataBits.value_or(defaults.dataBits)) + ",1";
}

scale::EngineConfig ScaleEngineConfig(const ScaleOptions& options) {
    scale::EngineConfig config;
    config.protocol = options.protocol;
    config.mode = options.mode;
    config.rateHz = options.rateHz;
    config.indicator = options.indicator;
    config.initialMicros = options.weightMicros;
    config.seed = options.seed;
    config.options.nciUpperCaseUnits = options.upperCaseUnits;
    // The line's own figures: what its data bits carry and how much output may wait for it.
    if (const auto line = ParseSettings(ScaleLineSettings(options))) {
        config.dataBits = line->dataBits;
        config.charsPerSecond = LinePacer(*line).charsPerSecond();
        config.outputBound = PendingBound(*line);
    }
    return config;
}

std::string ScaleUsageText() {
    return R"(Usage: quelt scale --protocol toledo|toledo8217|sma|sics|nci (--port PATH | --virtual[=LINK])
                   [options]

A weighing scale on a serial line: it sends frames with status that agrees with the weight,
answers the host's commands, and follows a script of weights and faults.

Protocols: toledo (continuous output with status words), toledo8217 (the 8213/8217 point-of-sale
demand protocol: W answered by STX weight CR), sma, sics, nci (the NCI point-of-sale protocol).

The line:
  --port PATH            a serial device, e.g. /dev/ttyUSB0
  --virtual[=LINK]       a pseudo-terminal pair made here; the host opens the path printed at
                         the start, or LINK, a symbolic link placed to it
  --baud N               300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200
                         (default 9600)
  --parity N|E|O         default E for toledo, toledo8217 and nci, N for sma and sics
  --databits 7|8         default 7 for toledo, toledo8217 and nci, 8 for sma and sics

The indicator:
  --mode continuous|demand   continuous sends frames at the rate; demand (default) answers only
  --rate HZ              frames a second in continuous mode and repeats, 1 to 1000 (default 10)
  --unit lb|kg|g|oz      default lb
  --unit-case lower|upper  the unit's letters in nci replies, "lb" or "LB" (default lower)
  --decimals D           decimal places shown, 0 to 4 (default 2)
  --increment 1|2|5      display step in the last digit (default 1)
  --capacity C           in the unit (default 500)
  --weight W             on the platform at the start (default 0)

What moves the weight:
  --script FILE          one step a line, "TIME word args", times in seconds from the start:
                           weight W | ramp W over S | noise A | overload | motion on|off
                           fault no-reply N | delay S | partial | bad-checksum | garbage N | hangup S
                           end
                         "#" starts a comment; FILE may be a pipe, and is read whole before
                         anything opens; a file that cannot be read or is over 1 MiB, or a
                         refused line, ends the program with status 2; a hang-up drops a
                         virtual port with a link whole (a new pair comes back under the link),
                         and only closes one without a link or a device
  --control              the same words without a time, one a line, from standard input;
                         a refused line (also one over 4096 bytes or with a NUL byte) is
                         reported and ignored, the input's end changes nothing
  --seed N               makes noise and garbage reproducible (default 1)

  --verbose              one line on standard error for every step and hang-up, and once a
                         second for skipped frames and dropped commands
  -h, --help             this text

A frame or reply that would bring the output waiting for the line above a second of line time
is skipped whole, and a host's command over 256 bytes is dropped; the summary counts both. A stop
signal ends the run within half a second, whatever is queued.

Exit status: 0 at an "end" step or on SIGINT, SIGTERM or SIGHUP; 1 when the line cannot be opened
or is lost, or on an unexpected failure; 2 for a wrong command line, a script that cannot be read
or is refused, or a standard input that --control cannot read.
)";
}

}  // namespace quelt
