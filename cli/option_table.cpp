#include "cli/option_table.h"

#include <algorithm>

namespace quelt {

const Option* FindOption(OptionTable table, std::string_view name) {
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const Option& o) { return o.name == name; });
    return row == table.end() ? nullptr : &*row;
}

bool IsOneOf(std::span<const std::string_view> words, std::string_view value) {
    return std::find(words.begin(), words.end(), value) != words.end();
}

}  // namespace quelt
