#include "log/receive_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt {
namespace {

// The block of the worked example, line by line as it reads in the file.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

const std::string kStars(70, '*');

TEST(ReceiveLog, WorkedExampleBlockByteForByte) {
    const std::string header = LogHeaderText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1");
    EXPECT_EQ(header,
              JoinLines({"", "", "Data retrieved on:  03/07/2024 09:05:03 AM", "COM 1     1200,N,8,1", ""}));
    EXPECT_EQ(header.size(), 72u);

    const std::string stream =
        "\x02"
        "123\r";
    const std::string trailer =
        LogTrailerText(stream, "<STX> 123<CR> ", "(2) (49) (50) (51) (13) ", "09:06:10 AM");
    EXPECT_EQ(trailer, JoinLines({"The original Stream: ", "", stream, kStars, "", "", "ASCII view: ", "",
                                  "<STX> 123<CR> ", kStars, "", "", "Decimal view: ", "",
                                  "(2) (49) (50) (51) (13) ", kStars, "Closed  09:06:10 AM"}));
    EXPECT_EQ(trailer.size(), 353u);
    // Line 8 in bytes: the stream's own CR, then the CR LF of its write.
    EXPECT_NE(trailer.find(std::string("\x02"
                                       "123\r\r\n")),
              std::string::npos);
}

TEST(ReceiveLog, EmptySettingsAndEmptyStreamLeaveTheirLinesEmpty) {
    EXPECT_EQ(LogHeaderText("03/07/2024 09:05:03 AM", "COM 1", ""),
              JoinLines({"", "", "Data retrieved on:  03/07/2024 09:05:03 AM", "COM 1     ", ""}));
    EXPECT_EQ(LogTrailerText("", "", "", "12:00:00 PM"),
              JoinLines({"The original Stream: ", "", "", kStars, "", "", "ASCII view: ", "", "", kStars, "",
                         "", "Decimal view: ", "", "", kStars, "Closed  12:00:00 PM"}));
}

TEST(ReceiveLog, StreamBytesAreCopiedRaw) {
    const std::string raw("a\0b\rc\nd\xff", 8);
    const std::string trailer = LogTrailerText(raw, "x", "y", "01:00:00 AM");
    EXPECT_EQ(trailer.substr(0, 25 + raw.size() + 2), "The original Stream: \r\n\r\n" + raw + "\r\n");
}

TEST(LogFilePath, SlashAlwaysInsertedAndNameKeptAsTyped) {
    EXPECT_EQ(LogFileName(""), "logfile.txt");
    EXPECT_EQ(LogFileName(" a.txt "), " a.txt ");
    EXPECT_EQ(LogFileName("logfile.txt"), "logfile.txt");
    EXPECT_EQ(LogFilePath("/opt/quelt", "logfile.txt"), "/opt/quelt/logfile.txt");
    EXPECT_EQ(LogFilePath("/opt/quelt", " a.txt "), "/opt/quelt/ a.txt ");
    EXPECT_EQ(LogFilePath("/opt/quelt", "sub/x.txt"), "/opt/quelt/sub/x.txt");
    EXPECT_EQ(LogFilePath("/", "x"), "//x");
}

}  // namespace
}  // namespace quelt
