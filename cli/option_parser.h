#pragma once
// One parser for every command line of the program, over glibc's getopt_long: short options
// (-b 9600, -b9600, clusters such as -vh), long options (--baud 9600, --baud=9600), "--" ending the
// options. The arguments stay bytes: a file name or a weight text may hold any byte.
//
// Long names are matched exactly, never abbreviated: an option added later must never change what
// an existing script's shortened spelling means. A near miss is told with "did you mean".
//
// The parser only splits: it hands each front end what was given, in the order given, and the front
// end checks the values and says what is wrong in its own words.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace quelt {

struct GivenOption {
    const Option* option = nullptr;    // nullptr: a word that is no option
    std::string spelled;               // as written: "--baud", "-b", "-platform"; a word itself
    std::optional<std::string> value;  // none for an option without one, and for --virtual alone
    bool valueApart = false;           // the value was the next argument

    bool is(std::string_view name) const { return option != nullptr && option->name == name; }
};

struct OptionRefusal {
    enum class Kind { Unknown, NeedsValue, TakesNoValue };
    Kind kind = Kind::Unknown;
    std::string spelled;              // the option as written, without a value
    const Option* option = nullptr;   // for NeedsValue and TakesNoValue
    std::vector<std::string> nearer;  // for Unknown: what it most likely meant ("--baud")

    // "unknown option --baude (did you mean --baud?)", "--port needs a value",
    // "--verbose takes no value".
    std::string message() const;
};

struct ParsedOptions {
    std::vector<GivenOption> given;        // in the order of the command line, up to the refusal
    std::optional<OptionRefusal> refusal;  // the first thing the parser refused; nothing after it is read
};

// args: the arguments after the command's name. getopt_long keeps its place in globals: one parse
// at a time, which a program that reads its command line once at the start has.
ParsedOptions ParseOptions(OptionTable table, std::span<const std::string> args);

}  // namespace quelt
