#pragma once
// The eight stream layouts, the Stream menu that chooses them, and the Custom text expansion.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

struct StreamFormatItem {
    std::string_view objectName;  // Qt object name of the Stream menu item
    std::string_view caption;     // menu caption, "&" before the access key
    std::int16_t code;            // value stored in StreamFormat
    std::string_view label;       // text shown in lbl_Data_Stream
};

inline constexpr std::int16_t kFormatBasic = 0;
inline constexpr std::int16_t kFormatCustom = 99;

// In the order of the Stream menu.
inline constexpr std::array<StreamFormatItem, 8> kStreamFormats{{
    {"Stream_Basic", "&Basic", 0, "Basic"},
    {"Stream_Toledo", "&Toledo", 1, "Toledo"},
    {"Stream_SMA", "&SMA", 2, "SMA"},
    {"Stream_IQ355", "&IQ 355", 3, "IQ 355"},
    {"Stream_Cardinal738", "&Cardinal 738", 4, "Cardinal 738"},
    {"Stream_SB200", "SB &200", 5, "SB 200"},
    {"Stream_SB400", "SB &400", 6, "SB 400"},
    {"Stream_Custom", "C&ustom", 99, "Custom"},
}};

// The names `quelt send --format` and `quelt read --layout` take for the layouts.
struct FormatName {
    std::string_view name;
    std::int16_t code;
};
inline constexpr std::array<FormatName, 8> kFormatNames{{
    {"basic", 0},
    {"toledo", 1},
    {"sma", 2},
    {"iq355", 3},
    {"cardinal738", 4},
    {"sb200", 5},
    {"sb400", 6},
    {"custom", kFormatCustom},
}};

// The fixed parts of one of the seven layouts, joined as lead, weight, middle, time stamp, suffix.
// Only Toledo has a middle part: its "000000" stands between the weight and the time stamp.
struct LayoutParts {
    std::string_view lead;
    std::string_view middle;
    std::string_view suffix;
};
inline constexpr int kFixedLayouts = 7;
// The parts of layout `code` (0 to 6); any other code has Basic's.
LayoutParts LayoutOf(std::int16_t code);

// The label text of a format code as the Stream menu sets it; an unknown code names Basic.
std::string_view FormatLabel(std::int16_t code);

// One stream: the layout of `code` around `weight` and `timeStamp`; for Custom (99) only
// ExpandNames(customText). Any code outside the eight composes the Basic layout.
std::string ComposeStream(std::int16_t code, std::string_view weight, std::string_view timeStamp,
                          std::string_view customText);

// Replaces every "<NAME>" token of the name table (exact case) by its single character.
std::string ExpandNames(std::string_view text);

}  // namespace quelt
