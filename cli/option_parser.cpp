#include "cli/option_parser.h"

#include <getopt.h>

#include <algorithm>

#include "cli/near_miss.h"

namespace quelt {

namespace {

// getopt_long reports a long option by its row: kLongBase + the row's index.
constexpr int kLongBase = 256;

bool IsOneDashOption(OptionTable table, std::string_view arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg[1] == '-')
        return false;
    const std::string_view name = arg.substr(1, arg.find('=') - 1);
    const Option* row = FindOption(table, name);
    return row != nullptr && row->oneDash;
}

// "--baud" of "--baud=9600", "-platform" of "-platform=xcb".
std::string_view NamePart(std::string_view arg) {
    return arg.substr(0, arg.find('='));
}

// The long options the name most likely meant: those it begins (an abbreviation), or else the
// nearest within two edits.
std::vector<std::string> Nearer(OptionTable table, std::string_view spelled) {
    std::string_view name = spelled;
    while (name.starts_with('-'))
        name.remove_prefix(1);
    std::vector<std::string> found;
    if (name.empty())
        return found;
    std::vector<std::string_view> names;
    for (const Option& row : table) {
        names.push_back(row.name);
        if (row.name.starts_with(name))
            found.push_back("--" + std::string(row.name));
    }
    if (found.empty()) {
        if (const auto near = NearMiss(name, names))
            found.push_back("--" + std::string(*near));
    }
    return found;
}

class Parser {
public:
    Parser(OptionTable table, std::span<const std::string> args) : table_(table) {
        // argv[0] is a name for getopt; the toolkit's "-platform" is given to it as "--platform".
        texts_.emplace_back("quelt");
        bool ended = false;
        for (const std::string& arg : args) {
            original_.push_back(arg);
            const bool rewrite = !ended && IsOneDashOption(table, arg);
            texts_.push_back(rewrite ? "-" + arg : arg);
            ended = ended || arg == "--";
        }
        for (std::string& text : texts_)
            argv_.push_back(text.data());
        argv_.push_back(nullptr);

        names_.reserve(table.size());  // getopt keeps pointers to them
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Option& row = table[i];
            const int has = row.value == OptionValue::None       ? no_argument
                            : row.value == OptionValue::Required ? required_argument
                                                                 : optional_argument;
            longs_.push_back(
                {names_.emplace_back(row.name).c_str(), has, nullptr, kLongBase + static_cast<int>(i)});
            if (row.letter != 0) {
                shorts_ += row.letter;
                if (row.value != OptionValue::None)
                    shorts_ += row.value == OptionValue::Required ? ":" : "::";
            }
        }
        longs_.push_back({nullptr, 0, nullptr, 0});
    }

    ParsedOptions run() {
        // Words come back in their place ("-"), a missing value as ':' rather than '?', and getopt
        // prints nothing: every message is ours.
        const std::string optstring = "-:" + shorts_;
        const int argc = static_cast<int>(texts_.size());
        opterr = 0;
        optind = 0;  // glibc: start afresh
        while (!result_.refusal) {
            const int element = optind == 0 ? 1 : optind;  // the argument this call reads
            optopt = 0;
            const int c = getopt_long(argc, argv_.data(), optstring.c_str(), longs_.data(), nullptr);
            if (c == -1)
                break;
            one(c, element);
        }
        if (!result_.refusal) {
            // After "--": words, whatever they look like.
            for (int i = optind; i < argc; ++i)
                result_.given.push_back({nullptr, original(i), std::nullopt, false});
        }
        optind = 0;
        return std::move(result_);
    }

private:
    const std::string& original(int element) const {
        return original_[static_cast<std::size_t>(element - 1)];
    }

    const Option* rowOfCode(int code) const {
        if (code >= kLongBase)
            return &table_[static_cast<std::size_t>(code - kLongBase)];
        const auto row = std::find_if(table_.begin(), table_.end(), [&](const Option& o) {
            return o.letter != 0 && o.letter == static_cast<char>(code);
        });
        return row == table_.end() ? nullptr : &*row;
    }

    void refuse(OptionRefusal::Kind kind, std::string spelled, const Option* row) {
        std::vector<std::string> nearer;
        if (kind == OptionRefusal::Kind::Unknown && spelled.starts_with("--"))
            nearer = Nearer(table_, spelled);
        result_.refusal = OptionRefusal{kind, std::move(spelled), row, std::move(nearer)};
    }

    // A long option as written must be the row's whole name: getopt_long also takes a shortened
    // one.
    bool exact(int element, const Option& row) {
        const std::string_view spelled = NamePart(original(element));
        std::string_view name = spelled;
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        if (name == row.name)
            return true;
        refuse(OptionRefusal::Kind::Unknown, std::string(spelled), nullptr);
        return false;
    }

    void one(int c, int element) {
        const std::string& arg = original(element);
        const bool longForm = arg.starts_with("--") || IsOneDashOption(table_, arg);
        if (c == 1) {
            result_.given.push_back({nullptr, arg, std::nullopt, false});
            return;
        }
        if (c == '?' || c == ':') {
            const Option* row = optopt == 0 ? nullptr : rowOfCode(optopt);
            if (longForm) {
                if (row == nullptr) {
                    refuse(OptionRefusal::Kind::Unknown, std::string(NamePart(arg)), nullptr);
                } else if (exact(element, *row)) {
                    refuse(c == ':' ? OptionRefusal::Kind::NeedsValue : OptionRefusal::Kind::TakesNoValue,
                           std::string(NamePart(arg)), row);
                }
            } else {
                // An unknown first letter names the whole argument ("-reverse"), a later one itself.
                const char letter = static_cast<char>(optopt);
                const std::string spelled = c == '?' && arg.size() > 1 && arg[1] == letter
                                                ? std::string(NamePart(arg))
                                                : "-" + std::string(1, letter);
                refuse(c == ':' ? OptionRefusal::Kind::NeedsValue : OptionRefusal::Kind::Unknown, spelled,
                       c == ':' ? row : nullptr);
            }
            return;
        }
        const Option* row = rowOfCode(c);
        GivenOption given{row, {}, std::nullopt, false};
        if (c >= kLongBase) {
            if (!exact(element, *row))
                return;
            given.spelled = std::string(NamePart(arg));
        } else {
            given.spelled = "-" + std::string(1, static_cast<char>(c));
        }
        if (optarg != nullptr) {
            // A value apart is the next argument whole; one in the same argument follows "=" or
            // the letter.
            given.valueApart = element + 1 < static_cast<int>(texts_.size()) && optarg == argv_[element + 1];
            given.value = given.valueApart ? original(element + 1) : std::string(optarg);
        }
        result_.given.push_back(std::move(given));
    }

    OptionTable table_;
    std::vector<std::string> original_;  // the arguments as given
    std::vector<std::string> texts_;     // what getopt reads: the program's name, then the arguments
    std::vector<char*> argv_;
    std::vector<std::string> names_;  // the long names, each ending in a NUL
    std::vector<option> longs_;
    std::string shorts_;
    ParsedOptions result_;
};

}  // namespace

std::string OptionRefusal::message() const {
    switch (kind) {
        case Kind::NeedsValue:
            return spelled + " needs a value";
        case Kind::TakesNoValue:
            return spelled + " takes no value";
        case Kind::Unknown:
            break;
    }
    std::string text = "unknown option " + spelled;
    if (!nearer.empty()) {
        const std::vector<std::string_view> names(nearer.begin(), nearer.end());
        text += " (did you mean " + JoinedNames(names, "or") + "?)";
    }
    return text;
}

ParsedOptions ParseOptions(OptionTable table, std::span<const std::string> args) {
    return Parser(table, args).run();
}

}  // namespace quelt
