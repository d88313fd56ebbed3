// Blocks read back from receive logs that the real writer made, streams that hold the trailer's own
// texts included, runs that were killed, and files that are no log.

#include "log/log_block_reader.h"

#include <gtest/gtest.h>

#include "encoding/views.h"
#include "log/receive_log.h"
#include "log/receive_log_run.h"
#include "tests/encoding/bytes.h"
#include "tests/log/log_seams.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::RandomBytes;
using testing::FakeSteadyClock;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kStamp = "03/07/2024 09:05:03 AM";
const std::string kStars(70, '*');

// One run of the real writer into `path`: the ticks see `seen`, the stream at the close is `stream`.
void WriteRun(const std::string& path, const std::string& stream, std::string seen = "\x01") {
    if (seen == "\x01") {
        seen = stream;
    }
    FakeSteadyClock clock;
    ReceiveLogOptions options;
    options.now = clock.fn();
    ReceiveLogRun run(path, options);
    run.begin(kStamp, "COM 1", "1200,N,8,1");
    run.take(seen);
    run.finish(stream, "09:06:10 AM");
}

// A run killed after its ticks wrote `stream` into the file.
void WriteKilledRun(const std::string& path, const std::string& stream) {
    FakeSteadyClock clock;
    ReceiveLogOptions options;
    options.now = clock.fn();
    ReceiveLogRun run(path, options);
    run.begin(kStamp, "COM 2", "9600,E,7,1");
    run.take(stream);
}

LogBlock Read(const std::string& path, int number) {
    const LogBlockRead read = ReadLogBlock(path, number);
    EXPECT_EQ(read.error, "");
    return read.block.value_or(LogBlock{});
}

TEST(LogBlockReaderTest, StreamsComeBackByteForByte) {
    const std::string fakeTrailer = LogTrailerText("zz", AsciiView("zz"), DecimalView("zz"), "09:06:10 AM");
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"worked example",
         "\x02"
         "123\r"},
        {"nothing received", ""},
        {"a line of 70 asterisks", "12\r\n" + kStars + "\r\n34"},
        {"ends in CR LF and asterisks", "12\r\n" + kStars},
        {"the text before the ASCII view",
         "a\r\n" + kStars + "\r\n\r\n\r\nASCII view: \r\n\r\n<LF> \r\n" + kStars + "\r\nb"},
        {"a whole trailer of another stream", "x" + fakeTrailer.substr(kLogStreamHeading.size() + 4)},
        {"a whole trailer of its own start, then more",
         "zz" + fakeTrailer.substr(kLogStreamHeading.size() + 4) + "tail"},
        {"every byte, past several windows", RandomBytes(200 * 1024, 9)},
        {"CR LF and NUL", std::string("\r\n\0\r\r\n\n", 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "logfile.txt";
        WriteRun(path, "before");
        WriteRun(path, c.stream);
        WriteRun(path, "after\r\n");
        for (const int number : {2, -2}) {
            const LogBlock block = Read(path, number);
            EXPECT_EQ(block.raw, c.stream);
            EXPECT_EQ(block.number, 2);
            EXPECT_TRUE(block.complete);
            EXPECT_EQ(block.runStamp, kStamp);
            EXPECT_EQ(block.portLine, "COM 1     1200,N,8,1");
        }
        EXPECT_EQ(Read(path, 1).raw, "before");
        EXPECT_EQ(Read(path, -1).raw, "after\r\n");
        EXPECT_EQ(Read(path, 3).number, 3);
    }
}

TEST(LogBlockReaderTest, BytesAfterTheLastTickAreThoseOfTheStream) {
    // The views are those the last tick showed; what came after it is in the stream alone.
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    WriteRun(path, "abc\r\nde", "abc\r\n");
    WriteRun(path,
             "\x02"
             "1\r\n" +
                 kStars,
             "");
    ASSERT_NE(ReadFile(path).find("(97) (98) (99) (13) (10) \r\n"), std::string::npos);
    EXPECT_EQ(Read(path, 1).raw, "abc\r\nde");
    EXPECT_EQ(Read(path, 2).raw,
              "\x02"
              "1\r\n" +
                  kStars);
}

TEST(LogBlockReaderTest, ARunThatWasKilledEndsWhereTheNextBegins) {
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    WriteKilledRun(path,
                   "\x02"
                   "12\r\n\x02"
                   "1");
    WriteRun(path,
             "\x02"
             "12\r\n");
    WriteKilledRun(path, "");
    WriteKilledRun(path, "last\r\n" + kStars);
    const struct {
        int number;
        std::string raw;
        bool complete;
        const char* portLine;
    } cases[] = {
        {1,
         "\x02"
         "12\r\n\x02"
         "1",
         false, "COM 2     9600,E,7,1"},
        {2,
         "\x02"
         "12\r\n",
         true, "COM 1     1200,N,8,1"},
        {3, "", false, "COM 2     9600,E,7,1"},
        {4, "last\r\n" + kStars, false, "COM 2     9600,E,7,1"},
        {-1, "last\r\n" + kStars, false, "COM 2     9600,E,7,1"},
        {-4,
         "\x02"
         "12\r\n\x02"
         "1",
         false, "COM 2     9600,E,7,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const LogBlock block = Read(path, c.number);
        EXPECT_EQ(block.raw, c.raw);
        EXPECT_EQ(block.complete, c.complete);
        EXPECT_EQ(block.portLine, c.portLine);
        EXPECT_EQ(block.portName + "     " + block.settings, c.portLine);
    }
}

TEST(LogBlockReaderTest, ThePortLineSplitsAsTheWriterJoinsIt) {
    // The caption may hold blanks; the settings, built from their fields, hold none.
    const struct {
        const char* line;
        const char* name;
        const char* settings;
    } cases[] = {
        {"COM 1     1200,N,8,1", "COM 1", "1200,N,8,1"},
        {"Port 3 Not Available     9600,E,7,1", "Port 3 Not Available", "9600,E,7,1"},
        {"COM 1     ", "COM 1", ""},
        {"     9600,N,8,1", "", "9600,N,8,1"},
        {"9600,N,8,1", "", "9600,N,8,1"},
        {"COM 1\t9600,O,8,1", "COM 1", "9600,O,8,1"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string name = "x";
        std::string settings = "y";
        SplitPortLine(c.line, name, settings);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(settings, c.settings);
    }
}

TEST(LogBlockReaderTest, AKilledRunWhoseStreamEndsInATrailerOfAnotherStream) {
    // Were the trailer taken for the block's own, the block would read as complete with "x" alone.
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    const std::string trailer = LogTrailerText("zz", AsciiView("zz"), DecimalView("zz"), "09:06:10 AM");
    const std::string stream = "x" + trailer.substr(kLogStreamHeading.size() + 4);
    WriteKilledRun(path, stream);
    const LogBlock block = Read(path, -1);
    EXPECT_EQ(block.raw, stream);
    EXPECT_FALSE(block.complete);
}

TEST(LogBlockReaderTest, RefusesWhatIsNoBlockOfALog) {
    TempDir dir;
    WriteRun(dir / "two.txt", "a");
    WriteRun(dir / "two.txt", "b");
    WriteFile(dir / "capture", "quelt-capture 1\n10 0D\n");
    WriteFile(dir / "empty", "");
    WriteFile(dir / "cut", "\r\n\r\nData retrieved on:  03/07/2024 09:05:03 AM\r\nCOM 1");
    const std::string notALog =
        "is not a receive log: it does not begin with a block (two empty lines, then \"Data retrieved on:  "
        "\")";
    const struct {
        std::string path;
        int number;
        std::string error;
    } cases[] = {
        {dir / "two.txt", 3, "has 2 blocks; there is no block 3"},
        {dir / "two.txt", -3, "has 2 blocks; there is no block -3"},
        {dir / "two.txt", 0, "there is no block 0: blocks count from 1, the first, and from -1, the last"},
        {dir / "capture", -1, notALog},
        {dir / "empty", -1, notALog},
        {dir / "cut", 1, notALog},
        {dir.path(), -1, "is not a receive log: not a regular file"},
        {dir / "missing", -1, "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        const LogBlockRead read = ReadLogBlock(c.path, c.number);
        EXPECT_FALSE(read.block) << c.path;
        EXPECT_EQ(read.error, c.error);
    }
    WriteRun(dir / "one.txt", "a");
    EXPECT_EQ(ReadLogBlock(dir / "one.txt", 2).error, "has 1 block; there is no block 2");
}

TEST(LogBlockReaderTest, ALogOfManyBlocks) {
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    std::string text;
    for (int i = 1; i <= 2000; ++i) {
        const std::string stream = "\x02" + std::to_string(i) + "\r\n";
        text += LogHeaderText(kStamp, "COM 1", "1200,N,8,1") +
                LogTrailerText(stream, AsciiView(stream), DecimalView(stream), "09:06:10 AM");
    }
    WriteFile(path, text);
    EXPECT_EQ(Read(path, 1).raw,
              "\x02"
              "1\r\n");
    EXPECT_EQ(Read(path, 1234).raw,
              "\x02"
              "1234\r\n");
    EXPECT_EQ(Read(path, -1).raw,
              "\x02"
              "2000\r\n");
    EXPECT_EQ(Read(path, -1).number, 2000);
    EXPECT_EQ(Read(path, -2000).raw,
              "\x02"
              "1\r\n");
}

TEST(LogBlockReaderTest, KnowsALogByItsStart) {
    EXPECT_TRUE(LooksLikeReceiveLog(LogHeaderText(kStamp, "COM 1", "")));
    EXPECT_FALSE(LooksLikeReceiveLog("quelt-capture 1\n"));
    EXPECT_FALSE(LooksLikeReceiveLog("\r\n\r\nData"));
}

}  // namespace
}  // namespace quelt
