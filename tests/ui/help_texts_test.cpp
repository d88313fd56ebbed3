// The four help messages, character for character where it is easy to get wrong: lengths, line
// breaks, tabs, the rows of the Custom table and how each body ends.

#include "ui/help_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quelt {
namespace {

std::size_t Count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

struct Expected {
    std::string_view item, caption, title;
    std::size_t length, crlf, tabs;
    std::string_view ending;
};

TEST(HelpTexts, TitlesLengthsBreaksAndTabs) {
    const Expected expected[] = {
        {"Help_Custom", "&Custom", "Custom Output Help", 269, 21, 15, "13\tCR\r\n"},
        {"Help_Receiving", "&Receiving", "Receiving Data Help", 180, 2, 0, "along with a time stamp."},
        {"Help_Sending", "&Sending", "Sending Data Help", 120, 1, 0, "optional time stamp in the stream."},
        {"Help_Interval", "&Interval", "Interval Help", 48, 0, 0,
         "Select the time delay between data streams sent."},
    };
    const auto& messages = HelpMessages();
    ASSERT_EQ(messages.size(), std::size(expected));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const HelpMessage& m = messages[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(std::string(e.item));
        EXPECT_EQ(m.itemName, e.item);
        EXPECT_EQ(m.caption, e.caption);
        EXPECT_EQ(m.title, e.title);
        EXPECT_EQ(m.body.size(), e.length);
        EXPECT_EQ(Count(m.body, "\r\n"), e.crlf);
        EXPECT_EQ(Count(m.body, "\r"), e.crlf) << "no CR without its LF";
        EXPECT_EQ(Count(m.body, "\n"), e.crlf) << "no LF without its CR";
        EXPECT_EQ(Count(m.body, "\t"), e.tabs);
        ASSERT_GE(m.body.size(), e.ending.size());
        EXPECT_EQ(m.body.substr(m.body.size() - e.ending.size()), e.ending);
    }
}

TEST(HelpTexts, CustomBodyListsCodesZeroToThirteenAndNoDel) {
    const std::string& body = HelpMessages()[0].body;
    EXPECT_EQ(body.rfind("To send unprintable characters place their decriptions in brackets <> \r\n"
                         "i.e. to send a start of text HEX(02) type <STX>.\r\n\r\n"
                         "Use uppercase letters.\r\n\r\nDEC\tCHAR\r\n\r\n",
                         0),
              0u);
    const char* rows[] = {"00\tNUL", "01\tSOH", "02\tSTX", "03\tETX", "04\tEOT", "05\tENQ", "06\tACK",
                          "07\tBEL", "08\tBS",  "09\tTAB", "10\tLF",  "11\tVT",  "12\tFF",  "13\tCR"};
    std::size_t at = body.find("DEC\tCHAR");
    for (const char* row : rows) {
        const std::size_t next = body.find(std::string("\r\n") + row + "\r\n", at);
        ASSERT_NE(next, std::string::npos) << row;
        at = next + 1;
    }
    EXPECT_EQ(body.find("DEL"), std::string::npos);
    EXPECT_EQ(body.find("127"), std::string::npos);
}

TEST(HelpTexts, ReceivingBodyKeepsItsTwoSpacesAndTrailingBlanks) {
    const std::string& body = HelpMessages()[1].body;
    EXPECT_NE(body.find("every character \r\nrecieved.  When the Port is closed then the stream will be \r\n"
                        "written to the file logfile.txt"),
              std::string::npos);
    EXPECT_NE(HelpMessages()[2].body.find("the desired \r\ninterval"), std::string::npos);
}

TEST(HelpTexts, DisplayTextTurnsEveryCrLfIntoOneLineBreakAndKeepsTabs) {
    EXPECT_EQ(DisplayText("a\r\nb\tc\r\n"), "a\nb\tc\n");
    EXPECT_EQ(DisplayText("lone\rcr"), "lone\rcr");
    const std::string shown = DisplayText(HelpMessages()[0].body);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 21);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\t'), 15);
    EXPECT_EQ(shown.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace quelt
