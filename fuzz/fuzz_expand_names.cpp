// ExpandNames takes any Custom text the user types.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control_name.h"
#include "encoding/formats.h"
#include "encoding/views.h"
#include "fuzz_check.h"

namespace {

using quelt::fuzz::Check;

// Tokens are "<", upper-case letters, ">", so two of them never overlap and the replacements, done
// row by row, come to one left-to-right scan that replaces each token where it stands.
std::string ExpandByOneScan(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == '<') {
            for (const auto& row : quelt::kControlNames) {
                const std::size_t end = i + 1 + row.name.size();
                if (end < text.size() && text.substr(i + 1, row.name.size()) == row.name &&
                    text[end] == '>') {
                    out.push_back(static_cast<char>(row.code));
                    i = end + 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(text[i++]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quelt::fuzz::AsText(data, size);
    const std::string expanded = quelt::ExpandNames(text);

    Check(expanded.size() <= text.size(), "ExpandNames never grows the text");
    if (text.find('<') == std::string_view::npos) {
        Check(expanded == text, "ExpandNames of a text with no '<' is the same text");
    }
    Check(expanded == ExpandByOneScan(text), "ExpandNames equals one left-to-right token scan");
    // An inserted control character never completes a new token.
    Check(quelt::ExpandNames(expanded) == expanded, "ExpandNames of its own result changes nothing");

    // With no token in the text, ExpandNames undoes the ASCII view except for the space that
    // follows each name.
    if (expanded == text) {
        std::string spaced;
        for (const char c : text) {
            spaced.push_back(c);
            if (!quelt::fuzz::NameFromTable(static_cast<unsigned char>(c)).empty())
                spaced.push_back(' ');
        }
        Check(quelt::ExpandNames(quelt::AsciiView(text)) == spaced,
              "ExpandNames of the ASCII view restores the text, a space after each named character");
    }
    return 0;
}
