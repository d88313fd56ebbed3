#pragma once
// The four messages of the Help menu, exactly as shown: CR LF ends a line, TAB separates the
// two columns of the Custom table.

#include <array>
#include <string>
#include <string_view>

namespace quelt {

struct HelpMessage {
    std::string_view itemName;  // Qt object name of the Help menu item
    std::string_view caption;   // menu caption, "&" before the access key
    std::string_view title;
    std::string body;
};

// In the order of the Help menu: Custom, Receiving, Sending, Interval.
const std::array<HelpMessage, 4>& HelpMessages();

// The body as the message box gets it: line breaks as "\n", each TAB kept (the box's label
// expands it to the next tab stop, so the columns line up).
std::string DisplayText(std::string_view body);

}  // namespace quelt
