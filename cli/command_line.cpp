#include "cli/command_line.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "cli/near_miss.h"
#include "cli/option_help.h"
#include "cli/option_parser.h"
#include "net/net_address.h"

namespace quelt {

namespace {

constexpr std::array<std::string_view, 1> kVirtualWord{"virtual"};

constexpr Option Com(std::string_view name, std::string_view label, std::string_view help) {
    return Option{.name = name,
                  .value = OptionValue::Required,
                  .valueName = "PATH",
                  .help = help,
                  .hint = ValueHint::Device,
                  .words = kVirtualWord,
                  .label = label,
                  .prefixes = kNetPrefixes};
}

// The toolkit's own options that take a value; they pass through to it untouched, also as "-name".
constexpr Option Toolkit(std::string_view name) {
    return Option{.name = name, .value = OptionValue::Required, .valueName = "VALUE", .oneDash = true};
}

constexpr std::array kOptions{
    Com("com1", "    --comN PATH",
        "use the serial device PATH as COM N (N is 1 to 4), also written --comN=PATH; PATH virtual or "
        "virtual:LINK makes COM N a virtual port: a pty pair of the program's own, whose far end opens "
        "the path in the status bar (or LINK). On the network: tcp:HOST:PORT (also socket://HOST:PORT) "
        "or rfc2217://HOST:PORT connects to an indicator or device server, e.g. --com2 "
        "tcp:10.0.0.5:4001; listen:[ADDR:]PORT is the device hosts connect to, on 127.0.0.1 unless ADDR "
        "is given, e.g. --com2 listen:4001"),
    Com("com2", {}, {}),
    Com("com3", {}, {}),
    Com("com4", {}, {}),
    Option{.name = "help", .letter = 'h', .help = "show this text and exit"},
    Option{.name = "version", .letter = 'V', .help = "show the version and exit"},
    Toolkit("platform"),
    Toolkit("display"),
    Toolkit("style"),
    Toolkit("stylesheet"),
    Toolkit("platformtheme"),
    Toolkit("qwindowgeometry"),
    Toolkit("qwindowtitle"),
};

// Why a word stands where the window takes none. A path is taken for a device before a near miss
// ("./send" is a file), a near miss before a file that merely happens to exist.
std::string StrayWordMessage(const std::string& word, std::span<const std::string_view> names) {
    const std::string known = "the sub-commands are " + JoinedNames(names);
    const std::string device =
        "\"" + word + "\" is no sub-command; for the device as COM 1: quelt --com1 " + word + "; " + known;
    if (std::find(names.begin(), names.end(), word) != names.end())
        return "the sub-command " + word + " comes first: quelt " + word + " [options]";
    if (word.find('/') != std::string::npos)
        return device;
    if (const auto near = NearMiss(word, names))
        return "unknown sub-command \"" + word + "\" (did you mean \"" + std::string(*near) + "\"?); " +
               known;
    std::error_code ignored;
    if (std::filesystem::exists(word, ignored))
        return device;
    return "unknown sub-command \"" + word + "\"; " + known;
}

std::string NeedsDevicePath(const std::string& option) {
    return option + " needs a device path, for example " + option + " /dev/ttyUSB0";
}

}  // namespace

OptionTable WindowOptionTable() {
    return kOptions;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::span<const std::string_view> subCommands) {
    CommandLine result;
    bool help = false;
    bool version = false;
    auto fail = [&](std::string message) {
        if (result.error.empty())
            result.error = std::move(message);
    };

    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    const ParsedOptions parsed = ParseOptions(kOptions, rest);
    for (const GivenOption& given : parsed.given) {
        if (given.option == nullptr) {
            fail(StrayWordMessage(given.spelled, subCommands));
        } else if (given.is("help")) {
            help = true;
        } else if (given.is("version")) {
            version = true;
        } else if (given.option->oneDash) {
            // The toolkit's option as it was written.
            if (given.valueApart) {
                result.rest.push_back(given.spelled);
                result.rest.push_back(*given.value);
            } else {
                result.rest.push_back(given.spelled + "=" + *given.value);
            }
        } else {
            // --comN: an option that follows is no device path.
            const std::string& path = *given.value;
            if (path.empty() || (given.valueApart && path.starts_with('-'))) {
                fail(NeedsDevicePath(given.spelled));
                continue;
            }
            const auto index = static_cast<std::size_t>(given.option->name.back() - '1');
            result.virtualLinks[index].reset();
            result.netDevices[index].reset();
            if (path == "virtual" || path.starts_with("virtual:")) {
                result.virtualLinks[index] = path.size() > 8 ? path.substr(8) : std::string();
                continue;
            }
            if (NetFormOf(path) != NetForm::None) {
                const NetAddressParse address = ParseNetDevice(path);
                if (!address.address)
                    fail(given.spelled + ": " + address.error);
                result.netDevices[index] = path;
                continue;
            }
            result.map.devices[index] = path;
        }
    }
    if (const auto& refusal = parsed.refusal) {
        if (refusal->kind == OptionRefusal::Kind::NeedsValue && refusal->spelled.starts_with("--com"))
            fail(NeedsDevicePath(refusal->spelled));
        else if (refusal->kind == OptionRefusal::Kind::Unknown && refusal->spelled.starts_with("--com"))
            fail("unknown option " + refusal->spelled + ": COM numbers are 1 to 4 (--com1 ... --com4)");
        else
            fail(refusal->message());
    }

    if (!result.error.empty())
        result.action = CommandLine::Action::Error;
    else if (help)
        result.action = CommandLine::Action::Help;
    else if (version)
        result.action = CommandLine::Action::Version;
    return result;
}

std::string UsageText() {
    return "Usage: quelt [--com1 PATH] [--com2 PATH] [--com3 PATH] [--com4 PATH]\n\n" +
           Wrapped(
               "Sends weight streams to a serial port as a scale indicator would, or shows and logs "
               "what arrives on one.") +
           "\nOptions:\n" + OptionsHelp(kOptions) + "\n" +
           Wrapped(
               "COM 1 to COM 4 are /dev/ttyS0 to /dev/ttyS3 unless given. PATH may be any serial "
               "device: a USB adapter (/dev/ttyUSB0, /dev/ttyACM0), a /dev/serial/by-id/... link, "
               "or one end of a virtual pair made with") +
           "  socat -d -d pty,raw,echo=0,link=/tmp/com1 pty,raw,echo=0,link=/tmp/peer1\n"
           "and then: quelt --com1 /tmp/com1\n\n" +
           Wrapped(
               "The window's receive log (logfile.txt unless the file-name box names another) goes "
               "beside the program; an installed program writes it into $XDG_DATA_HOME/quelt "
               "(~/.local/share/quelt when XDG_DATA_HOME is not set).");
}

}  // namespace quelt
