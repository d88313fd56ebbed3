#include "cli/option_help.h"

#include <algorithm>
#include <vector>

namespace quelt {

namespace {

// The words of one line of text, split at spaces.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const auto space = line.find(' ');
        if (space != 0)
            words.push_back(line.substr(0, space));
        if (space == std::string_view::npos)
            break;
        line.remove_prefix(space + 1);
    }
    return words;
}

}  // namespace

std::string OptionLabel(const Option& option) {
    if (!option.label.empty())
        return std::string(option.label);
    std::string label = option.letter != 0 ? std::string{'-', option.letter, ',', ' '} : std::string(4, ' ');
    label += "--" + std::string(option.name);
    if (option.value == OptionValue::Required)
        label += " " + std::string(option.valueName);
    else if (option.value == OptionValue::Optional)
        label += "[=" + std::string(option.valueName) + "]";
    return label;
}

std::string Wrapped(std::string_view text, std::size_t indent, std::size_t startsAt, std::size_t width) {
    std::string out;
    std::size_t at = startsAt;  // the column the next character goes to
    bool firstLine = true;
    while (true) {
        const auto nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
        if (!firstLine) {
            out += std::string(indent, ' ');
            at = indent;
        }
        out += std::string(lead, ' ');
        at += lead;
        bool startOfLine = true;
        for (const std::string_view word : Words(line.substr(lead))) {
            if (!startOfLine && at + 1 + word.size() > width) {
                out += "\n" + std::string(indent + lead, ' ');
                at = indent + lead;
                startOfLine = true;
            }
            if (!startOfLine) {
                out += ' ';
                ++at;
            }
            out += word;
            at += word.size();
            startOfLine = false;
        }
        out += '\n';
        firstLine = false;
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::string OptionsHelp(OptionTable table, std::size_t column) {
    std::string out;
    for (const Option& option : table) {
        if (option.help.empty())
            continue;
        if (option.heading) {
            out += '\n';
            if (!option.heading->empty())
                out += std::string(*option.heading) + "\n";
        }
        // A label too long for the column pushes the first line of its help along.
        std::string line = "  " + OptionLabel(option);
        line += line.size() + 2 <= column ? std::string(column - line.size(), ' ') : std::string(2, ' ');
        out += line + Wrapped(option.help, column, line.size());
    }
    return out;
}

}  // namespace quelt
