// A replay's file told by its first line: a capture, a receive log, or neither.

#include "log/replay_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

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
        {dir.path(), std::nullopt, "cannot be read: Is a directory"},
    };
    for (const auto& c : cases) {
        const ReplayLoad load = LoadReplay(c.path, c.block);
        EXPECT_FALSE(load.source) << c.path;
        EXPECT_EQ(load.error, c.error);
    }
}

// Reads `reader` to its end as a caller with nothing beside it would.
ReplayLoad ReadAll(ReplayReader& reader) {
    while (reader.state() == ReplayReader::State::Wait || reader.state() == ReplayReader::State::Again) {
        pollfd wait{reader.fd(), POLLIN, 0};
        ::poll(&wait, 1, 5000);
        if (wait.revents == 0)
            return {std::nullopt, "no event within 5 s"};
        reader.readSome();
    }
    return reader.take();
}

// Writes `text` into the named pipe `path` in pieces, from a thread of its own.
std::thread Writer(const std::string& path, std::string text) {
    return std::thread([path, text = std::move(text)] {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (std::size_t at = 0; at < text.size(); at += 7) {
            std::fwrite(text.data() + at, 1, std::min<std::size_t>(7, text.size() - at), f);
            std::fflush(f);
        }
        std::fclose(f);
    });
}

TEST(ReplayReaderTest, ANamedPipeGivesEveryByteOfACaptureOrALogBlock) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        ReplayReader reader(fifo, std::nullopt);
        // Opened without a writer, the pipe shows nothing: the reader waits and refuses nothing.
        pollfd wait{reader.fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&wait, 1, 50), 0);
        EXPECT_EQ(reader.state(), ReplayReader::State::Wait);
        std::thread writer = Writer(fifo,
                                    "quelt-capture 1\nline 9600,E,7,1\n# the header is past 64 bytes here\n"
                                    "0 02 31\n1000 0D 0A\n");
        const ReplayLoad load = ReadAll(reader);
        writer.join();
        ASSERT_TRUE(load.source) << load.error;
        EXPECT_EQ(load.source->capture.header.line, "9600,E,7,1");
        const std::vector<TimedChunk> chunks{{0,
                                              "\x02"
                                              "1"},
                                             {1000, "\r\n"}};
        EXPECT_EQ(load.source->capture.chunks, chunks);
    }
    {
        ReplayReader reader(fifo, -2);
        std::thread writer = Writer(fifo, Block("first") + Block("second") + Block("third"));
        const ReplayLoad load = ReadAll(reader);
        writer.join();
        ASSERT_TRUE(load.source) << load.error;
        EXPECT_EQ(load.source->kind, ReplaySource::Kind::kLogBlock);
        EXPECT_EQ(load.source->block.raw, "second");
        EXPECT_EQ(load.source->block.settings, "1200,N,8,1");
    }
}

TEST(ReplayReaderTest, APipeIsRefusedAtItsFirstFaultWithoutWaitingForItsEnd) {
    // The writer stays: a reader that waited for the end would see no event within its wait.
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* text;
        std::optional<int> block;
        const char* error;
    } cases[] = {
        {"0 02 31 32 0D 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", std::nullopt,
         "is neither a capture file (its first line \"quelt-capture 1\") nor a receive log"},
        {"quelt-capture 1\n# past the first 64 bytes, which tell the kind of file, and on\n0 41\n1000 4G\n",
         std::nullopt, "line 4: bad hex '4G'"},
        {"quelt-capture 1\n# a comment that carries the first line past the first 64 bytes\n", 1,
         "is a capture file: it has no blocks, only a receive log has"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ReplayReader reader(fifo, c.block);
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        const std::string text = c.text;
        ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        const ReplayLoad load = ReadAll(reader);
        ::close(writer);
        EXPECT_FALSE(load.source);
        EXPECT_EQ(load.error, c.error);
    }
}

TEST(ReplayReaderTest, APipeLongerThanTheBoundIsRefusedWithoutHoldingIt) {
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string log = Block(std::string(300, 'x'));
    // The writer may find the reader gone: its write fails instead of ending the test.
    const auto pipeWas = std::signal(SIGPIPE, SIG_IGN);
    ReplayReader reader(fifo, std::nullopt, log.size() - 1);
    std::thread writer([&] {
        FILE* f = std::fopen(fifo.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(log.data(), 1, log.size(), f);
        std::fclose(f);  // a reader that gave up makes this write fail: no matter
    });
    const ReplayLoad load = ReadAll(reader);
    writer.join();
    std::signal(SIGPIPE, pipeWas);
    EXPECT_FALSE(load.source);
    EXPECT_EQ(load.error, "cannot be read whole: more than " + std::to_string(log.size() - 1) +
                              " bytes from a pipe or a device, more than a replay takes");
    EXPECT_EQ(reader.fd(), -1);

    // As much as the bound is taken.
    ReplayReader exact(fifo, std::nullopt, log.size());
    std::thread again = Writer(fifo, log);
    const ReplayLoad taken = ReadAll(exact);
    again.join();
    ASSERT_TRUE(taken.source) << taken.error;
    EXPECT_EQ(taken.source->block.raw, std::string(300, 'x'));
}

}  // namespace
}  // namespace quelt
