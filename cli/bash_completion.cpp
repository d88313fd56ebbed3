#include "cli/bash_completion.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace quelt {

namespace {

// Names and words go into the script unquoted or between single quotes: they are held to
// characters that need neither. A word may end in ":" or "/", the beginning of a value ("tcp:").
std::string_view Plain(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == ':' || c == '/';
    });
    if (!plain)
        throw std::invalid_argument("cannot complete \"" + std::string(text) + "\"");
    return text;
}

std::string Words(std::span<const std::string_view> words) {
    std::string text;
    for (const std::string_view word : words)
        text += (text.empty() ? "" : " ") + std::string(Plain(word));
    return text;
}

// The options the shell offers: all but the toolkit's own.
std::vector<const Option*> Offered(OptionTable options) {
    std::vector<const Option*> offered;
    for (const Option& option : options) {
        if (!option.oneDash)
            offered.push_back(&option);
    }
    return offered;
}

// "-b|--baud"
std::string Pattern(const Option& option) {
    std::string pattern;
    if (option.letter != 0)
        pattern = std::string{'-', option.letter, '|'};
    return pattern + "--" + std::string(Plain(option.name));
}

// What follows an option that takes a value: the case on the word before the one completed.
std::string ValueCases(OptionTable options, std::string_view indent) {
    std::string out;
    for (const Option* option : Offered(options)) {
        if (option->value == OptionValue::None)
            continue;
        // Free text gets nothing; a device or a file the names that fit, and the row's words.
        std::string action;
        if (option->hint == ValueHint::Device)
            action = "_quelt_devices \"$cur\"; ";
        else if (option->hint == ValueHint::File)
            action = "_quelt_files \"$cur\"; ";
        if (!option->words.empty())
            action += "_quelt_words '" + Words(option->words) + "' \"$cur\"; ";
        if (!option->prefixes.empty())
            action += "_quelt_words '" + Words(option->prefixes) + "' \"$cur\"; ";
        action += "return";
        // An optional value is only ever written after "=".
        if (option->value == OptionValue::Optional)
            action = "if [[ $attached ]]; then " + action + "; fi";
        out += std::string(indent) + Pattern(*option) + ") " + action + " ;;\n";
    }
    return out;
}

std::string LongOptions(OptionTable options) {
    std::string text;
    for (const Option* option : Offered(options))
        text += (text.empty() ? "--" : " --") + std::string(Plain(option->name));
    return text;
}

constexpr std::string_view kHead =
    R"(# bash completion for quelt(1): its sub-commands, their options, the values of options that take
# one of a few words, device paths for the ports and file names for files.
# Made from the program's option tables when it was built.

# Adds the words of $1 that begin with $2. A lone word that is the beginning of a value ("tcp:",
# "rfc2217://") is completed without a space after it, so that the rest is typed on.
_quelt_words()
{
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "$1" -- "$2")
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *[:/] ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

# Adds the files that begin with $1.
_quelt_files()
{
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$1")
}

# Adds serial devices (/dev/tty*, but for the consoles, and /dev/serial/by-id/*) when nothing is
# typed yet, and the files that begin with $1.
_quelt_devices()
{
    local device
    if [[ -z $1 ]]; then
        for device in /dev/tty* /dev/serial/by-id/*; do
            [[ -e $device && ! $device =~ ^/dev/tty[0-9]*$ ]] && COMPREPLY+=("$device")
        done
    fi
    _quelt_files "$1"
}

_quelt()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev= attached= command= i
    COMPREPLY=()
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The shell splits "--baud=96" at "=": the option is the word before the "=".
    if [[ $cur == = ]]; then
        cur= attached=1
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]} attached=1
    fi
    # No command takes words: after "--" there is nothing to offer.
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && return
    done
    ((COMP_CWORD > 1)) && command=${COMP_WORDS[1]}
    case $command in
)";

}  // namespace

std::string BashCompletion(std::span<const CompletedCommand> commands) {
    std::string out(kHead);
    const CompletedCommand* program = nullptr;
    std::string subCommands;
    for (const CompletedCommand& command : commands) {
        if (command.name.empty()) {
            program = &command;
            continue;
        }
        subCommands += (subCommands.empty() ? "" : " ") + std::string(Plain(command.name));
        out += "    " + std::string(command.name) + ")\n";
        out += "        case $prev in\n" + ValueCases(command.options, "        ") + "        esac\n";
        out += "        [[ $attached ]] || _quelt_words '" + LongOptions(command.options) + "' \"$cur\"\n";
        out += "        ;;\n";
    }
    // The program itself: a sub-command comes first, or the window's options.
    out += "    *)\n";
    out += "        if ((COMP_CWORD == 1)) && [[ $cur != -* ]]; then\n";
    out += "            _quelt_words '" + subCommands + "' \"$cur\"\n";
    out += "            return\n";
    out += "        fi\n";
    if (program != nullptr) {
        out += "        case $prev in\n" + ValueCases(program->options, "        ") + "        esac\n";
        out += "        [[ $attached ]] || _quelt_words '" + LongOptions(program->options) + "' \"$cur\"\n";
    }
    out += "        ;;\n";
    out += "    esac\n";
    out += "}\n\n";
    out += "complete -F _quelt quelt\n";
    return out;
}

}  // namespace quelt
