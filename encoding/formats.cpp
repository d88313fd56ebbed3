#include "encoding/formats.h"

#include "encoding/control_names.h"

namespace quelt {

namespace {

// Indexed by format code 0 to 6. The lead holds the leading control character (STX \x02, LF \n or
// CR \r) and the fixed prefix; the suffix holds the fixed suffix and the terminator (CR LF, CR or
// ETX \x03).
constexpr std::array<LayoutParts, kFixedLayouts> kLayouts{{
    {"\x02", "", "\r\n"},         // Basic
    {"\x02{zX", "000000", "\r"},  // Toledo
    {"\nZ1G ", "", "lb\r"},       // SMA
    {"\x02 0", "", "LG \r\n"},    // IQ 355
    {"\r+", "", ".  lb g \x03"},  // Cardinal 738
    {"\r ", "", ".mlbG\x03"},     // SB 200
    {"", "", "lbGMO\r"},          // SB 400
}};

// The longest name has three letters ("<NUL>" is the longest token).
constexpr std::size_t kLongestName = 3;

// The code of a name of the table, or -1.
int CodeOfName(std::string_view name) {
    for (const ControlName& row : kControlNames) {
        if (row.name == name) {
            return row.code;
        }
    }
    return -1;
}

}  // namespace

LayoutParts LayoutOf(std::int16_t code) {
    return (code >= 0 && code < static_cast<std::int16_t>(kLayouts.size()))
               ? kLayouts[static_cast<std::size_t>(code)]
               : kLayouts[kFormatBasic];
}

std::string_view FormatLabel(std::int16_t code) {
    for (const StreamFormatItem& item : kStreamFormats) {
        if (item.code == code) {
            return item.label;
        }
    }
    return kStreamFormats[0].label;
}

std::string ComposeStream(std::int16_t code, std::string_view weight, std::string_view timeStamp,
                          std::string_view customText) {
    if (code == kFormatCustom) {
        return ExpandNames(customText);
    }
    const LayoutParts layout = LayoutOf(code);
    std::string stream;
    stream.reserve(layout.lead.size() + weight.size() + layout.middle.size() + timeStamp.size() +
                   layout.suffix.size());
    stream.append(layout.lead);
    stream.append(weight);
    stream.append(layout.middle);
    stream.append(timeStamp);
    stream.append(layout.suffix);
    return stream;
}

// Replacing the tokens row by row equals one left-to-right pass, because an inserted control
// character is never "<", ">" or a letter and so never completes a new token. The pass keeps the
// expansion linear in the text, which can be large and is expanded on every sending tick.
std::string ExpandNames(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        // A name is two or three letters, so its ">" lies within the next four characters.
        const std::string_view ahead = text.substr(open + 1, kLongestName + 1);
        const std::size_t close = ahead.find('>');
        const int code = close == std::string_view::npos ? -1 : CodeOfName(ahead.substr(0, close));
        if (code >= 0) {
            out.push_back(static_cast<char>(code));
            i = open + close + 2;
        } else {
            out.push_back('<');
            i = open + 1;
        }
    }
    return out;
}

}  // namespace quelt
