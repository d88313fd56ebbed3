#include "log/receive_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Keeps every write apart, so the number of writes and their boundaries can be checked.
class RecordingSink : public LogSink {
public:
    void write(std::string_view bytes) override { writes.emplace_back(bytes); }
    std::vector<std::string> writes;
    std::string all() const {
        std::string s;
        for (const auto& w : writes)
            s += w;
        return s;
    }
};

// The block of the worked example, line by line as it reads in the file.
std::string JoinLines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

const std::string kStars(70, '*');

TEST(ReceiveLog, WorkedExampleBlockByteForByte) {
    RecordingSink sink;
    WriteLogHeader(sink, "03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1");
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0],
              JoinLines({"", "", "Data retrieved on:  03/07/2024 09:05:03 AM", "COM 1     1200,N,8,1", ""}));
    EXPECT_EQ(sink.writes[0].size(), 72u);

    RecordingSink trailer;
    const std::string stream =
        "\x02"
        "123\r";
    WriteLogTrailer(trailer, stream, "<STX> 123<CR> ", "(2) (49) (50) (51) (13) ", "09:06:10 AM");
    ASSERT_EQ(trailer.writes.size(), 10u);
    for (const auto& w : trailer.writes) {
        ASSERT_GE(w.size(), 2u);
        EXPECT_EQ(w.substr(w.size() - 2), "\r\n");
    }
    EXPECT_EQ(trailer.writes[1], std::string("\x02"
                                             "123\r\r\n"));
    EXPECT_EQ(trailer.all(), JoinLines({"The original Stream: ", "", stream, kStars, "", "", "ASCII view: ",
                                        "", "<STX> 123<CR> ", kStars, "", "", "Decimal view: ", "",
                                        "(2) (49) (50) (51) (13) ", kStars, "Closed  09:06:10 AM"}));
    EXPECT_EQ(trailer.all().size(), 353u);
}

TEST(ReceiveLog, EmptySettingsAndEmptyStreamLeaveTheirLinesEmpty) {
    RecordingSink sink;
    WriteLogHeader(sink, "03/07/2024 09:05:03 AM", "COM 1", "");
    EXPECT_EQ(sink.writes[0],
              JoinLines({"", "", "Data retrieved on:  03/07/2024 09:05:03 AM", "COM 1     ", ""}));
    RecordingSink trailer;
    WriteLogTrailer(trailer, "", "", "", "12:00:00 PM");
    EXPECT_EQ(trailer.writes[1], "\r\n");
    EXPECT_EQ(trailer.writes[4], "\r\n");
    EXPECT_EQ(trailer.writes[7], "\r\n");
    EXPECT_EQ(trailer.writes[9], "Closed  12:00:00 PM\r\n");
}

TEST(ReceiveLog, StreamBytesAreCopiedRaw) {
    RecordingSink trailer;
    const std::string raw("a\0b\rc\nd\xff", 8);
    WriteLogTrailer(trailer, raw, "x", "y", "01:00:00 AM");
    EXPECT_EQ(trailer.writes[1], raw + "\r\n");
}

TEST(AppendFileSink, CreatesAbsentFileAndKeepsExistingContent) {
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    {
        AppendFileSink sink(path);
        sink.write(std::string("one\0\r\n", 6));
        sink.close();
    }
    EXPECT_EQ(ReadFile(path), std::string("one\0\r\n", 6));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    WriteFile(dir / "old.txt", "existing");
    AppendFileSink again(dir / "old.txt");
    again.write("+more");
    again.close();
    EXPECT_EQ(ReadFile(dir / "old.txt"), "existing+more");
}

TEST(AppendFileSink, TwoOpenSinksBothAppend) {
    // Without O_APPEND the second sink would write over the first one's bytes from offset 0.
    TempDir dir;
    const std::string path = dir / "shared.txt";
    AppendFileSink a(path);
    AppendFileSink b(path);
    a.write("AAAA");
    b.write("BB");
    a.write("C");
    a.close();
    b.close();
    EXPECT_EQ(ReadFile(path), "AAAABBC");
}

TEST(AppendFileSink, OpenFailuresNameThePathAndTheReason) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir / "missing/logfile.txt", "No such file or directory"},
        {dir / "plain/logfile.txt", "Not a directory"},
        {dir / "adir", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            AppendFileSink sink(c.path);
            FAIL() << "opened";
        } catch (const LogError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(std::string(e.what()), c.path + ": " + c.reason);
        }
    }
}

TEST(AppendFileSink, WriteFailureThrowsWithPathAndReason) {
    AppendFileSink sink("/dev/full");
    try {
        sink.write("data\r\n");
        FAIL() << "written";
    } catch (const LogError& e) {
        EXPECT_EQ(e.path(), "/dev/full");
        EXPECT_EQ(e.reason(), "No space left on device");
    }
}

TEST(AppendFileSink, WriteAfterCloseThrowsAndCloseTwiceIsHarmless) {
    TempDir dir;
    AppendFileSink sink(dir / "f");
    sink.close();
    EXPECT_NO_THROW(sink.close());
    EXPECT_THROW(sink.write("x"), LogError);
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
