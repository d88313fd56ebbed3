#pragma once
// The options of a command line as data, one row per option. The parser (cli/option_parser.h),
// the --help text (cli/option_help.h), the bash completion (cli/bash_completion.h) and the man
// page's test all read the same rows, so an option is added with one row and the code that takes
// its value.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quelt {

enum class OptionValue : std::uint8_t {
    None,      // --verbose, -v
    Required,  // --baud N, --baud=N, -b N, -bN
    Optional,  // --virtual or --virtual=LINK; the next argument is never its value
};

// What the shell offers for the value.
enum class ValueHint : std::uint8_t {
    None,    // free text: nothing
    Words,   // one of the row's words
    Device,  // a serial device (/dev/tty*, /dev/serial/by-id/*) or any file
    File,    // any file
};

struct Option {
    std::string_view name;  // the long name, without its dashes; matched exactly, never abbreviated
    char letter = 0;        // the short form, 0 for none
    OptionValue value = OptionValue::None;
    std::string_view valueName = {};  // as the help shows it: "N", "PATH", "N|E|O"
    // One paragraph, wrapped to the help's width; "\n" starts a new line, and leading spaces of a
    // line are kept. Empty: the option is left out of the help and the completion.
    std::string_view help = {};
    ValueHint hint = ValueHint::None;
    std::span<const std::string_view> words = {};  // for ValueHint::Words: every value taken
    // Set on the first row of a group: the help puts an empty line before it, then this line when
    // it is not empty.
    std::optional<std::string_view> heading = std::nullopt;
    std::string_view label = {};  // the help's left column, when not "-x, --name VALUE"
    bool oneDash = false;         // also written "-name" (the toolkit's own options)
    // Beginnings of a value that the shell offers besides the row's words ("tcp:", "rfc2217://"),
    // completed without a space after them.
    std::span<const std::string_view> prefixes = {};
};

using OptionTable = std::span<const Option>;

// The row of that long name, or nullptr.
const Option* FindOption(OptionTable table, std::string_view name);

// Whether the value is one of a row's words.
bool IsOneOf(std::span<const std::string_view> words, std::string_view value);

// The words of --parity and --databits, in every command that sets a line.
inline constexpr std::array<std::string_view, 3> kParityWords{"N", "E", "O"};
inline constexpr std::array<std::string_view, 2> kDataBitsWords{"7", "8"};
// The words of --pace, in every command that sends on a network line.
inline constexpr std::array<std::string_view, 2> kPaceWords{"line", "none"};
inline constexpr std::string_view kPaceNoneOffTheNetwork =
    "--pace none is for a network line (--listen, or --port tcp:, socket:// or rfc2217://): a "
    "serial line carries every character at its baud rate";

}  // namespace quelt
