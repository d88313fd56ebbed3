#pragma once
// The fifteen control characters that have names. Custom text writes them as "<NAME>", the ASCII
// view shows them as "<NAME> ", and the Custom help box lists codes 0 to 13.

#include <array>
#include <cstdint>
#include <string_view>

namespace quelt {

struct ControlName {
    unsigned char code;
    std::string_view name;
};

// In table order: codes 0 to 13, then 127. Wherever the table is applied its rows are taken in this order.
inline constexpr std::array<ControlName, 15> kControlNames{{
    {0, "NUL"},
    {1, "SOH"},
    {2, "STX"},
    {3, "ETX"},
    {4, "EOT"},
    {5, "ENQ"},
    {6, "ACK"},
    {7, "BEL"},
    {8, "BS"},
    {9, "TAB"},
    {10, "LF"},
    {11, "VT"},
    {12, "FF"},
    {13, "CR"},
    {127, "DEL"},
}};

// The name of a character code, or an empty view when the code has none.
std::string_view ControlNameOf(unsigned char code);

}  // namespace quelt
