#include "ui/help_texts.h"

#include "encoding/control_names.h"

namespace quelt {

namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string CustomBody() {
    std::string body;
    auto line = [&body](std::string_view text) {
        body += text;
        body += kCrLf;
    };
    line("To send unprintable characters place their decriptions in brackets <> ");
    line("i.e. to send a start of text HEX(02) type <STX>.");
    line("");
    line("Use uppercase letters.");
    line("");
    line("DEC\tCHAR");
    line("");
    // Codes 0 to 13 of the name table, in table order; DEL has no row.
    for (const ControlName& c : kControlNames) {
        if (c.code > 13) {
            continue;
        }
        std::string row;
        row += static_cast<char>('0' + c.code / 10);
        row += static_cast<char>('0' + c.code % 10);
        row += '\t';
        row += c.name;
        line(row);
    }
    return body;
}

}  // namespace

const std::array<HelpMessage, 4>& HelpMessages() {
    static const std::array<HelpMessage, 4> messages{{
        {"Help_Custom", "&Custom", "Custom Output Help", CustomBody()},
        {"Help_Receiving", "&Receiving", "Receiving Data Help",
         "The selected Port will recieve and translate every character \r\n"
         "recieved.  When the Port is closed then the stream will be \r\n"
         "written to the file logfile.txt along with a time stamp."},
        {"Help_Sending", "&Sending", "Sending Data Help",
         "Open the selected Port and send the selected stream at the desired \r\n"
         "interval with an optional time stamp in the stream."},
        {"Help_Interval", "&Interval", "Interval Help", "Select the time delay between data streams sent."},
    }};
    return messages;
}

std::string DisplayText(std::string_view body) {
    std::string text;
    text.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
            continue;  // the LF that follows makes the break
        }
        text += body[i];
    }
    return text;
}

}  // namespace quelt
