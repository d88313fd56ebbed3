// A replay's file told by its first line: a capture, a receive log, or neither.

#include "log/replay_source.h"

#include <gtest/gtest.h>

#include "encoding/views.h"
#include "log/receive_log.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string Block(const std::string& stream) {
    return LogHeaderText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1") +
           LogTrailerText(stream, AsciiView(stream), DecimalView(stream), "09:06:10 AM");
}

TEST(ReplaySourceTest, TakesACaptureOrABlockOfALog) {
    TempDir dir;
    WriteFile(dir / "run.capture", "quelt-capture 1\nline 9600,N,8,1\n0 02 31 0D\n1000 0A\nend 2000\n");
    WriteFile(dir / "logfile.txt", Block("first") + Block("second") + Block("third"));

    const ReplayLoad capture = LoadReplay(dir / "run.capture");
    ASSERT_TRUE(capture.source) << capture.error;
    EXPECT_EQ(capture.source->kind, ReplaySource::Kind::kCapture);
    const std::vector<TimedChunk> chunks{{0,
                                          "\x02"
                                          "1\r"},
                                         {1000, "\n"}};
    EXPECT_EQ(capture.source->capture.chunks, chunks);
    EXPECT_EQ(capture.source->capture.header.line, "9600,N,8,1");

    const struct {
        std::optional<int> block;
        const char* raw;
    } cases[] = {{std::nullopt, "third"}, {1, "first"}, {-2, "second"}};
    for (const auto& c : cases) {
        const ReplayLoad log = LoadReplay(dir / "logfile.txt", c.block);
        ASSERT_TRUE(log.source) << log.error;
        EXPECT_EQ(log.source->kind, ReplaySource::Kind::kLogBlock);
        EXPECT_EQ(log.source->block.raw, c.raw);
    }
}

TEST(ReplaySourceTest, RefusesWithTheReason) {
    TempDir dir;
    WriteFile(dir / "bad.capture", "quelt-capture 1\n0 02\n5 3\n");
    WriteFile(dir / "run.capture", "quelt-capture 1\n0 02\n");
    WriteFile(dir / "logfile.txt", Block("only"));
    WriteFile(dir / "notes.txt", "0 02 31\n");
    const struct {
        std::string path;
        std::optional<int> block;
        const char* error;
    } cases[] = {
        {dir / "bad.capture", std::nullopt, "line 3: bad hex '3': an odd number of digits, half a byte"},
        {dir / "run.capture", 2, "is a capture file: it has no blocks, only a receive log has"},
        {dir / "logfile.txt", 2, "has 1 block; there is no block 2"},
        {dir / "notes.txt", std::nullopt,
         "is neither a capture file (its first line \"quelt-capture 1\") nor a receive log"},
        {dir / "none", std::nullopt, "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        const ReplayLoad load = LoadReplay(c.path, c.block);
        EXPECT_FALSE(load.source) << c.path;
        EXPECT_EQ(load.error, c.error);
    }
}

}  // namespace
}  // namespace quelt
