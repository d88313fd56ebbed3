#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <numeric>
#include <string_view>

namespace quelt {

namespace {

// The toolkit's own options that take a value; they pass through to it untouched.
constexpr std::array<std::string_view, 7> kToolkitValueOptions{
    "platform", "display", "style", "stylesheet", "platformtheme", "qwindowgeometry", "qwindowtitle",
};

// "-name" or "--name" of a toolkit option with a value, in either "-name X" or "-name=X" form.
bool IsToolkitValueOption(std::string_view arg, bool& inlineValue) {
    arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
    const auto eq = arg.find('=');
    inlineValue = eq != std::string_view::npos;
    const std::string_view name = arg.substr(0, eq);
    return std::find(kToolkitValueOptions.begin(), kToolkitValueOptions.end(), name) !=
           kToolkitValueOptions.end();
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Edits from one word to the other: a letter added, dropped, changed, or two neighbours swapped
// ("recieve" is one from "receive").
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    std::iota(d[0].begin(), d[0].end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The sub-command a mistyped word most likely meant: within two edits (whatever the case), or the
// one it begins from three letters on; none when nothing is that near.
std::optional<std::string_view> NearMiss(std::string_view word, std::span<const std::string_view> names) {
    const std::string lower = Lower(word);
    std::optional<std::string_view> best;
    std::size_t bestDistance = 3;
    for (const std::string_view name : names) {
        const std::size_t distance =
            lower.size() >= 3 && name.starts_with(lower) ? 1 : EditDistance(lower, name);
        if (distance < bestDistance && distance < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string NamesText(std::span<const std::string_view> names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// Why a word stands where the window takes none. A path is taken for a device before a near miss
// ("./send" is a file), a near miss before a file that merely happens to exist.
std::string StrayWordMessage(const std::string& word, std::span<const std::string_view> names) {
    const std::string known = "the sub-commands are " + NamesText(names);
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

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::span<const std::string_view> subCommands) {
    CommandLine result;
    bool help = false;
    bool version = false;
    auto fail = [&](std::string message) {
        if (result.error.empty())
            result.error = std::move(message);
    };

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help = true;
        } else if (arg == "--version") {
            version = true;
        } else if (arg.starts_with("--com")) {
            const auto eq = arg.find('=');
            const std::string_view number = arg.substr(5, eq == std::string_view::npos ? arg.npos : eq - 5);
            if (number.size() != 1 || number[0] < '1' || number[0] > '4') {
                fail("unknown option " + std::string(arg.substr(0, eq)) +
                     ": COM numbers are 1 to 4 (--com1 ... --com4)");
                continue;
            }
            const std::string option = "--com" + std::string(number);
            std::string path;
            if (eq != std::string_view::npos) {
                path = std::string(arg.substr(eq + 1));
            } else if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
                path = args[++i];
            }
            if (path.empty()) {
                fail(option + " needs a device path, for example " + option + " /dev/ttyUSB0");
                continue;
            }
            const auto index = static_cast<std::size_t>(number[0] - '1');
            if (path == "virtual" || path.starts_with("virtual:")) {
                result.virtualLinks[index] = path.size() > 8 ? path.substr(8) : std::string();
                continue;
            }
            result.virtualLinks[index].reset();
            result.map.devices[index] = std::move(path);
        } else if (arg.size() > 1 && arg[0] == '-') {
            bool inlineValue = false;
            if (!IsToolkitValueOption(arg, inlineValue)) {
                fail("unknown option " + std::string(arg) + " (try --help)");
                continue;
            }
            result.rest.push_back(args[i]);
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    fail(std::string(arg) + " needs a value");
                    continue;
                }
                result.rest.push_back(args[++i]);
            }
        } else {
            fail(StrayWordMessage(args[i], subCommands));
        }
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
    return "Usage: quelt [--com1 PATH] [--com2 PATH] [--com3 PATH] [--com4 PATH]\n"
           "\n"
           "Sends weight streams to a serial port as a scale indicator would, or shows and logs\n"
           "what arrives on one.\n"
           "\n"
           "Options:\n"
           "  --comN PATH, --comN=PATH  use the serial device PATH as COM N (N is 1 to 4)\n"
           "  --comN virtual[:LINK]     make COM N a virtual port: a pty pair of the program's own;\n"
           "                            the far end opens the path in the status bar (or LINK)\n"
           "  --help                    show this text and exit\n"
           "  --version                 show the version and exit\n"
           "\n"
           "COM 1 to COM 4 are /dev/ttyS0 to /dev/ttyS3 unless given. PATH may be any serial\n"
           "device: a USB adapter (/dev/ttyUSB0, /dev/ttyACM0), a /dev/serial/by-id/... link, or\n"
           "one end of a virtual pair made with\n"
           "  socat -d -d pty,raw,echo=0,link=/tmp/com1 pty,raw,echo=0,link=/tmp/peer1\n"
           "and then: quelt --com1 /tmp/com1\n"
           "\n"
           "The window's receive log (logfile.txt unless the file-name box names another) goes\n"
           "beside the program; an installed program writes it into $XDG_DATA_HOME/quelt\n"
           "(~/.local/share/quelt when XDG_DATA_HOME is not set).\n";
}

}  // namespace quelt
