// The capture file written during a run, into real files: its cadence on a fake clock, a run killed
// for real, a file system that fills up, and the files it refuses.

#include "log/capture_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/capture_reader.h"
#include "log/receive_log.h"
#include "log/receive_log_run.h"
#include "tests/encoding/bytes.h"
#include "tests/log/log_seams.h"
#include "tests/log/small_tmpfs.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::RandomBytes;
using testing::FakeSteadyClock;
using testing::ReadFile;
using testing::SmallTmpfs;
using testing::TempDir;
using testing::WriteFile;

const CaptureHeader kHeader{"9600,E,7,1", "2024-03-07T09:05:03.123456+01:00", "quelt test"};

std::string Line(std::int64_t micros, const std::string& bytes) {
    std::string text;
    AppendCaptureChunk(text, micros, bytes);
    return text;
}

// The writer on the test's clock, its syncs real and counted.
CaptureWriterOptions OnClockCountingSyncs(FakeSteadyClock& clock, int& syncs) {
    CaptureWriterOptions options;
    options.now = clock.fn();
    options.sync = [&syncs](int fd) {
        ++syncs;
        return ::fdatasync(fd);
    };
    return options;
}

TEST(CaptureWriterTest, ChunksReachTheFileWithinTheDelayAndAreSynced) {
    TempDir dir;
    const std::string path = dir / "run.capture";
    FakeSteadyClock clock;
    int syncs = 0;
    CaptureWriter writer(path, kHeader, OnClockCountingSyncs(clock, syncs));
    const std::string header = CaptureHeaderText(kHeader);
    EXPECT_EQ(ReadFile(path), header);  // the header is in the file from the start

    writer.add(1000, "ab");
    writer.add(1500, "\r\n");
    EXPECT_TRUE(writer.holdsUnwritten());
    clock.advance(CaptureWriter::kWriteDelay - 1ms);
    writer.poll();
    EXPECT_EQ(ReadFile(path), header);
    clock.advance(1ms);
    writer.poll();
    std::string expected = header + Line(1000, "ab") + Line(1500, "\r\n");
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_FALSE(writer.holdsUnwritten());

    // A full batch goes at once, without waiting for the delay.
    const std::string big = RandomBytes(CaptureWriter::kWriteBatchBytes / 3 + 1, 5);
    writer.add(2000, big);
    expected += Line(2000, big);
    EXPECT_EQ(ReadFile(path), expected);

    EXPECT_EQ(syncs, 0);
    clock.advance(ReceiveLogRun::kSyncEvery);
    writer.poll();
    EXPECT_EQ(syncs, 1);
    clock.advance(ReceiveLogRun::kSyncEvery);
    writer.poll();
    EXPECT_EQ(syncs, 1);  // nothing new since

    writer.add(3000, "z");
    writer.finish(4'000'000);
    EXPECT_EQ(syncs, 2);
    expected += Line(3000, "z") + CaptureEndLine(4'000'000);
    EXPECT_EQ(ReadFile(path), expected);

    const CaptureParse read = ReadCaptureFile(path);
    ASSERT_FALSE(read.error) << read.error->Text();
    const std::vector<TimedChunk> chunks{{1000, "ab"}, {1500, "\r\n"}, {2000, big}, {3000, "z"}};
    EXPECT_EQ(read.capture.chunks, chunks);
    EXPECT_EQ(read.capture.endMicros, 4'000'000);
    EXPECT_EQ(read.capture.header.by, "quelt test");
}

// A run that does not tick while nothing arrives polls the writer when due() says: each write and
// sync is made by a poll at that moment, and nothing is due once all is synced.
TEST(CaptureWriterTest, DueIsWhenAPollHasAWriteOrASyncToMake) {
    TempDir dir;
    const std::string path = dir / "run.capture";
    FakeSteadyClock clock;
    int syncs = 0;
    CaptureWriter writer(path, kHeader, OnClockCountingSyncs(clock, syncs));
    const auto start = clock.now;
    EXPECT_EQ(writer.due(), start + ReceiveLogRun::kSyncEvery);  // the header is not synced yet

    clock.advance(1s);
    writer.add(1000, "ab");
    EXPECT_EQ(writer.due(), clock.now + CaptureWriter::kWriteDelay);
    clock.now = *writer.due();
    writer.poll();
    EXPECT_EQ(ReadFile(path), CaptureHeaderText(kHeader) + Line(1000, "ab"));
    EXPECT_EQ(writer.due(), start + ReceiveLogRun::kSyncEvery);

    clock.now = *writer.due();
    writer.poll();
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(writer.due(), std::nullopt);
}

TEST(CaptureWriterTest, AKilledRunKeepsWhatReachedTheFile) {
    TempDir dir;
    const std::string path = dir / "killed.capture";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeSteadyClock clock;
        CaptureWriterOptions options;
        options.now = clock.fn();
        CaptureWriter writer(path, kHeader, options);
        writer.add(10,
                   "\x02"
                   "12");
        writer.add(20, std::string(1, '\0'));
        clock.advance(CaptureWriter::kWriteDelay);
        writer.poll();
        writer.add(30, "lost");  // not due yet when the run dies
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const CaptureParse read = ReadCaptureFile(path);
    ASSERT_FALSE(read.error) << read.error->Text();
    const std::vector<TimedChunk> chunks{{10,
                                          "\x02"
                                          "12"},
                                         {20, std::string(1, '\0')}};
    EXPECT_EQ(read.capture.chunks, chunks);
    EXPECT_FALSE(read.capture.endMicros);
}

TEST(CaptureWriterTest, AWriterLeftUnfinishedWritesWhatItHeld) {
    TempDir dir;
    const std::string path = dir / "left.capture";
    {
        CaptureWriter writer(path, kHeader);
        writer.add(10, "held");
    }
    EXPECT_EQ(ReadFile(path), CaptureHeaderText(kHeader) + Line(10, "held"));
}

TEST(CaptureWriterTest, AFullDiskIsToldOnceAndLeavesAnExactPrefix) {
    SmallTmpfs fs("64k");
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason();
    const std::string path = fs / "full.capture";
    FakeSteadyClock clock;
    CaptureWriterOptions options;
    options.now = clock.fn();
    CaptureWriter writer(path, kHeader, options);
    std::string all = CaptureHeaderText(kHeader);
    int failures = 0;
    std::string message;
    for (int i = 0; i < 200; ++i) {
        const std::string bytes = RandomBytes(1000, static_cast<unsigned>(i));
        all += Line(i, bytes);
        clock.advance(CaptureWriter::kWriteDelay);
        try {
            writer.add(i, bytes);
        } catch (const LogError& e) {
            ++failures;
            message = e.what();
        }
    }
    EXPECT_NO_THROW(writer.finish(200));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(message, path + ": No space left on device");
    const std::string file = ReadFile(path);
    EXPECT_LT(file.size(), all.size());
    EXPECT_EQ(file, all.substr(0, file.size()));
}

TEST(CaptureWriterTest, RefusesFilesThatCannotHoldOneRun) {
    TempDir dir;
    WriteFile(dir / "used.capture", "quelt-capture 1\n");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    CaptureWriter holder(dir / "held.capture", kHeader);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir / "used.capture", "is not empty: a capture file holds one run"},
        {dir / "fifo", "not a regular file"},
        {"/dev/null", "not a regular file"},
        {dir / "no/such/dir.capture", "No such file or directory"},
        {dir / "held.capture", "is in use by another run"},
    };
    for (const auto& c : cases) {
        try {
            CaptureWriter writer(c.path, kHeader);
            ADD_FAILURE() << c.path << " was taken";
        } catch (const LogError& e) {
            EXPECT_EQ(std::string(e.what()), c.path + ": " + c.reason);
        }
    }
    EXPECT_EQ(ReadFile(dir / "used.capture"), "quelt-capture 1\n");  // left as it was
    // An empty file, as mktemp(1) makes one, is taken.
    WriteFile(dir / "empty.capture", "");
    CaptureWriter taken(dir / "empty.capture", kHeader);
    EXPECT_EQ(ReadFile(dir / "empty.capture"), CaptureHeaderText(kHeader));
}

}  // namespace
}  // namespace quelt
