#pragma once
// The window's design as constant data: every control with its place and size in twips, and the
// menu tree. The widgets are built from these tables, and the tests check the widgets against them.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "serial/line_settings.h"

namespace quelt {

enum class ControlKind { TextBox, Frame, OptionButton, Label, CheckBox, CommandButton };

struct ControlDesign {
    std::string_view name;  // Qt object name
    ControlKind kind;
    std::string_view parent;       // empty: the client area; else the frame that holds it
    int left, top, width, height;  // twips, from the parent's top-left corner
    std::string_view caption;      // empty for text boxes (their text is a window field)
    bool centred;
    int tabIndex;
};

// In the window's order. The timer and the serial control are not widgets and are not listed.
inline constexpr std::array<ControlDesign, 22> kControls{{
    {"txtFileName", ControlKind::TextBox, "", 6480, 720, 1335, 375, "", true, 21},
    {"Frame1", ControlKind::Frame, "", 5040, 1200, 2895, 1815, "Sending type", false, 15},
    {"txt_Inc_Amount", ControlKind::TextBox, "Frame1", 1800, 1080, 735, 285, "", true, 19},
    {"opt_incrementing_Zero", ControlKind::OptionButton, "Frame1", 240, 1200, 1335, 375,
     "incrementing w/ Zeros", false, 18},
    {"opt_incrementing_Space", ControlKind::OptionButton, "Frame1", 240, 720, 1215, 375,
     "incrementing w/spaces", false, 17},
    {"opt_Standard", ControlKind::OptionButton, "Frame1", 240, 240, 1215, 375, "Standard", false, 16},
    {"Label1", ControlKind::Label, "Frame1", 1680, 600, 1095, 495, "Increment Amount", true, 20},
    {"txt_Stream", ControlKind::TextBox, "", 240, 3600, 4695, 375, "", false, 12},
    {"chk_Time", ControlKind::CheckBox, "", 5400, 3720, 855, 375, "Attach Time", false, 9},
    {"txt_Time", ControlKind::TextBox, "", 6600, 3720, 975, 375, "", false, 8},
    {"cmd_Close", ControlKind::CommandButton, "", 3600, 4080, 1335, 495, "Close Port", false, 7},
    {"cmd_Receive", ControlKind::CommandButton, "", 1920, 4080, 1335, 495, "Receive", false, 6},
    {"cmd_Send", ControlKind::CommandButton, "", 240, 4080, 1335, 495, "Send", false, 5},
    {"lbl_Data_Stream", ControlKind::Label, "", 240, 120, 4455, 375, "", true, 14},
    {"lbl_Com", ControlKind::Label, "", 5040, 240, 1335, 255, "", true, 13},
    {"lbl_Details", ControlKind::Label, "", 6480, 240, 1455, 255, "", true, 11},
    {"lbl_Interval", ControlKind::Label, "", 6600, 3240, 1215, 375, "Interval", false, 10},
    {"lbl_Decimal_Stream", ControlKind::Label, "", 1440, 2160, 3255, 1215, "", true, 4},
    {"lbl_ASCII_Stream", ControlKind::Label, "", 1440, 720, 3255, 1215, "", true, 3},
    {"lbl_Decimal", ControlKind::Label, "", 240, 2160, 975, 255, "Decimal", false, 2},
    {"lbl_ASCII", ControlKind::Label, "", 240, 720, 975, 255, "ASCII", false, 1},
    {"lbl_Time", ControlKind::Label, "", 5400, 4200, 2655, 255, "", true, 0},
}};

inline constexpr int kClientWidthTwips = 8190;
inline constexpr int kClientHeightTwips = 4770;
inline constexpr std::string_view kWindowCaption = "QUELT Data Software";
inline constexpr std::string_view kDataStreamFontFamily = "MS Sans Serif";
inline constexpr int kDataStreamFontPoints = 18;

// A twip is 1/1440 inch: 15 twips a pixel at 96 dpi.
int TwipsToPixels(int twips, double logicalDpi);

enum class MenuCommand { Port, LineSetting, Stream, Scale, Help };

struct MenuItemDesign {
    std::string_view name;     // Qt object name of the action
    std::string_view caption;  // "&" before the access key; UTF-8
    MenuCommand command;
    std::int16_t number = 0;  // port number, format code, help index, or the scale window (0) or reader (1)
    LineField field = LineField::Baud;
    std::string_view value;     // for LineSetting: the text stored in baud, parity or databits
    std::string_view shortcut;  // portable key sequence text, empty for none
};

struct MenuDesign {
    std::string_view name;
    std::string_view caption;
    std::vector<MenuItemDesign> items;
};

// The menu bar, left to right: Port, Baud Rate, Parity, Databits, Stream, Scale, Help.
std::vector<MenuDesign> MenuTree();

}  // namespace quelt
