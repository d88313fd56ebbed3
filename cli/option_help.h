#pragma once
// The --help texts made from the option tables: every row's left column and its help, wrapped to
// the width of a terminal.

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/option_table.h"

namespace quelt {

// Every line of a --help stays within this width, as a terminal of 80 columns shows it.
inline constexpr std::size_t kHelpWidth = 79;

// "-b, --baud N", "    --virtual[=LINK]", or the row's own label.
std::string OptionLabel(const Option& option);

// Where the help of an option starts in every --help of the program.
inline constexpr std::size_t kHelpColumn = 24;

// The options' lines: the label from column 2, the help from `column` on (on the label's line when
// the label leaves room for it), each group after an empty line and its heading. Rows without help
// are left out.
std::string OptionsHelp(OptionTable table, std::size_t column = kHelpColumn);

// The text wrapped to `width`: its first line goes on at column `startsAt` (what the caller has
// written already), every other line starts at column `indent`; "\n" starts a new line, and the
// leading spaces of a line are kept for the lines it wraps into. Ends with a line break.
std::string Wrapped(std::string_view text, std::size_t indent = 0, std::size_t startsAt = 0,
                    std::size_t width = kHelpWidth);

}  // namespace quelt
