#pragma once
// The settings string "baud,parity,databits,stopbits" and the menu items that choose its fields.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelt {

struct LineSettings {
    std::int32_t baud = 1200;
    char parity = 'N';  // 'N', 'E' or 'O'
    int dataBits = 8;   // 7 or 8
    int stopBits = 1;
};

// The baud rates a run with no window takes (send, receive and scale alike): the Baud Rate menu's
// and the faster standard ones that USB adapters use.
inline constexpr std::array<std::string_view, 10> kBaudRates{"300",  "600",   "1200",  "2400",  "4800",
                                                             "9600", "19200", "38400", "57600", "115200"};

// baud, parity, databits and ",1", joined by single commas: "1200,N,8,1".
std::string BuildSettings(std::string_view baud, std::string_view parity, std::string_view databits);

// Parses a settings string; no value when it is not of the form above with a valid field each.
std::optional<LineSettings> ParseSettings(std::string_view text);

// Start bit, data bits, parity bit when there is one, stop bits.
int BitsPerChar(const LineSettings& line);
// Characters a second the line carries.
double CharsPerSecond(const LineSettings& line);

enum class LineField { Baud, Parity, Databits };

struct LineSettingItem {
    std::string_view objectName;  // Qt object name of the menu item
    std::string_view caption;     // "&" before the access key
    LineField field;
    std::string_view value;  // stored in baud, parity or databits
};

// The twelve items of the Baud Rate, Parity and Databits menus, in menu order.
inline constexpr std::array<LineSettingItem, 12> kLineSettingItems{{
    {"Baud_300", "&300", LineField::Baud, "300"},
    {"Baud_600", "&600", LineField::Baud, "600"},
    {"Baud_1200", "&1200", LineField::Baud, "1200"},
    {"Baud_2400", "&2400", LineField::Baud, "2400"},
    {"Baud_4800", "&4800", LineField::Baud, "4800"},
    {"Baud_9600", "&9600", LineField::Baud, "9600"},
    {"Baud_19200", "1&9200", LineField::Baud, "19200"},
    {"Parity_None", "&None", LineField::Parity, "N"},
    {"Parity_Even", "&Even", LineField::Parity, "E"},
    {"Parity_Odd", "&Odd", LineField::Parity, "O"},
    {"Databits_7", "&7 Databits", LineField::Databits, "7"},
    {"Databits_8", "&8 Databits", LineField::Databits, "8"},
}};

}  // namespace quelt
