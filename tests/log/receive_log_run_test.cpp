// The receive log written during the run, into real files in temporary directories.

#include "log/receive_log_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "tests/encoding/bytes.h"
#include "tests/log/log_seams.h"
#include "tests/log/small_tmpfs.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using test::RandomBytes;

using namespace std::chrono_literals;
using testing::FakeSteadyClock;
using testing::FillingDisk;
using testing::ReadFile;
using testing::SmallTmpfs;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kStamp = "03/07/2024 09:05:03 AM";
constexpr const char* kClosed = "09:06:10 AM";
// Two empty lines, the stamp line, "COM 1     1200,N,8,1", an empty line; then the first trailer write.
constexpr std::size_t kHeaderBytes = 72;
constexpr std::size_t kFirstLineBytes = 25;

// The block as it reads when everything is written at the end: the reference.
std::string ReferenceBlock(const std::string& stream, const std::string& ascii, const std::string& decimal) {
    return LogHeaderText(kStamp, "COM 1", "1200,N,8,1") + LogTrailerText(stream, ascii, decimal, kClosed);
}

// A character's two views, as the tick appends them; enough for the tests' own bytes.
std::string AsciiOf(unsigned char c) {
    static const char* names[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK",
                                  "BEL", "BS",  "TAB", "LF",  "VT",  "FF",  "CR"};
    if (c < 14)
        return "<" + std::string(names[c]) + "> ";
    if (c == 127)
        return "<DEL> ";
    return std::string(1, static_cast<char>(c));
}
std::string DecimalOf(unsigned char c) {
    return "(" + std::to_string(c) + ") ";
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
        const std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    if (d)
        closedir(d);
    return names;
}

// Open descriptors of this process that point into `dir`: the spools show up here, unnamed.
int OpenFilesIn(const std::string& dir) {
    int n = 0;
    for (const auto& fd : Entries("/proc/self/fd")) {
        char target[4096];
        const ssize_t len = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        if (len > 0 && std::string(target, static_cast<std::size_t>(len)).rfind(dir + "/", 0) == 0)
            ++n;
    }
    return n;
}

// Feeds a run the way the window's ticks do: one character a millisecond, its views with it.
struct Feeder {
    Feeder(ReceiveLogRun& r, FakeSteadyClock& c) : run(r), clock(c) {}
    ReceiveLogRun& run;
    FakeSteadyClock& clock;
    std::string stream, ascii, decimal;
    void take(const std::string& bytes) {
        std::string a, d;
        for (unsigned char c : bytes) {
            a += AsciiOf(c);
            d += DecimalOf(c);
        }
        stream += bytes;
        ascii += a;
        decimal += d;
        run.take(stream);
    }
    void perChar(const std::string& bytes) {
        for (char c : bytes) {
            clock.advance(1ms);
            take(std::string(1, c));
        }
    }
};

// ---- the finished block ---------------------------------------------------------------------------

TEST(ReceiveLogRun, FinishedBlockIsTheReferenceBlockByteForByte) {
    const struct {
        const char* name;
        std::string stream;
    } cases[] = {
        {"worked example",
         "\x02"
         "123\r"},
        {"nothing received", ""},
        {"raw CR LF NUL", std::string("A\r\n\0\xff\x7f", 6)},
        {"views past several spool batches", RandomBytes(150 * 1024, 1)},
    };
    for (const auto& c : cases) {
        for (const auto& [kernelCopy, slices] :
             {std::pair{true, false}, {false, false}, {true, true}, {false, true}}) {
            SCOPED_TRACE(std::string(c.name) + (kernelCopy ? ", kernel copy" : ", read and write") +
                         (slices ? ", in slices" : ", at once"));
            TempDir dir;
            const std::string path = dir / "logfile.txt";
            WriteFile(path, "kept");
            FakeSteadyClock clock;
            ReceiveLogOptions options;
            options.now = clock.fn();
            FillingDisk roomy;  // a write of the test's own: the views go through it, not the kernel's copy
            if (!kernelCopy)
                options.write = roomy.fn();
            ReceiveLogRun run(path, options);
            run.begin(kStamp, "COM 1", "1200,N,8,1");
            Feeder feed{run, clock};
            feed.perChar(c.stream);
            // A character taken after the last tick: in the stream line, in neither view.
            const std::string late = feed.stream + "z";
            if (slices) {
                // Slices of an odd size: the views end inside one, and one slice holds the end of
                // the ASCII view and the start of the decimal one.
                run.beginFinish(late, kClosed);
                std::uint64_t left = run.finishBytesLeft();
                const std::uint64_t slice = std::max<std::uint64_t>(7, left / 7);
                bool first = true;
                while (run.continueFinish(slice) && !run.finishOnlyWaits()) {
                    ASSERT_LT(run.finishBytesLeft(), left) << "a slice that copies nothing";
                    left = run.finishBytesLeft();
                    if (first) {
                        ASSERT_EQ(ReadFile(path).find("Closed  "), std::string::npos) << "closed too soon";
                        first = false;
                    }
                }
                EXPECT_EQ(run.finishBytesLeft(), 0u);
                run.awaitFinish();
            } else {
                run.finish(late, kClosed);
            }
            const std::string file = ReadFile(path);
            ASSERT_TRUE(file == "kept" + ReferenceBlock(late, feed.ascii, feed.decimal))
                << "file of " << file.size() << " bytes";
            if (c.stream ==
                "\x02"
                "123\r") {
                EXPECT_EQ(file.size(), 4u + 425u + 1u);
            }
        }
    }
}

TEST(ReceiveLogRun, FileDuringTheRunHoldsHeaderFirstLineAndTheBytesDueByNow) {
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    FakeSteadyClock clock;
    int writes = 0;
    ReceiveLogOptions options;
    options.now = clock.fn();
    options.write = [&](int fd, const iovec* parts, int count) {
        ++writes;
        return ::writev(fd, parts, count);
    };
    ReceiveLogRun run(path, options);
    run.begin(kStamp, "COM 1", "1200,N,8,1");
    const std::string start = ReferenceBlock("", "", "").substr(0, kHeaderBytes + kFirstLineBytes);
    EXPECT_EQ(ReadFile(path), start);

    Feeder feed{run, clock};
    feed.take("abc");
    clock.advance(ReceiveLogRun::kWriteDelay - 1ms);
    feed.take("");
    EXPECT_EQ(ReadFile(path), start) << "not due yet";
    clock.advance(1ms);
    feed.take("");
    EXPECT_EQ(ReadFile(path), start + "abc");

    // A character a millisecond for two seconds: every byte is in the file within 100 ms of the
    // tick that took it, in batches, not one write a byte.
    writes = 0;
    const std::string more = RandomBytes(2000, 2);
    for (std::size_t i = 0; i < more.size(); ++i) {
        clock.advance(1ms);
        feed.take(more.substr(i, 1));
        const std::size_t due = i + 1 > 100 ? i + 1 - 100 : 0;
        ASSERT_GE(ReadFile(path).size(), start.size() + 3 + due) << "after " << i + 1 << " characters";
    }
    EXPECT_LE(writes, 2000 / 50 + 1);
    EXPECT_EQ(ReadFile(path).substr(0, start.size() + 3 + 1900), start + "abc" + more.substr(0, 1900));

    // A burst of a batch goes out at once.
    const std::size_t before = ReadFile(path).size();
    feed.take(std::string(ReceiveLogRun::kWriteBatchBytes, 'x'));
    EXPECT_EQ(ReadFile(path).size(), kHeaderBytes + kFirstLineBytes + feed.stream.size());
    EXPECT_GT(ReadFile(path).size(), before);
    run.finish(feed.stream, kClosed);
    EXPECT_TRUE(ReadFile(path) == ReferenceBlock(feed.stream, feed.ascii, feed.decimal));
}

TEST(ReceiveLogRun, SyncsAtLeastEveryFiveSecondsWhileBytesComeAndAtTheEnd) {
    TempDir dir;
    FakeSteadyClock clock;
    const auto begun = clock.now;
    std::vector<std::chrono::steady_clock::time_point> syncs;
    ReceiveLogOptions options;
    options.now = clock.fn();
    options.sync = [&](int fd) {
        syncs.push_back(clock.now);
        return ::fdatasync(fd);
    };
    ReceiveLogRun run(dir / "logfile.txt", options);
    run.begin(kStamp, "COM 1", "1200,N,8,1");
    Feeder feed{run, clock};
    // 21 s with a byte every 100 ms, then 20 s with nothing new, then one more byte.
    for (int i = 0; i < 210; ++i) {
        clock.advance(100ms);
        feed.take("b");
    }
    const std::size_t whileBusy = syncs.size();
    for (int i = 0; i < 200; ++i) {
        clock.advance(100ms);
        feed.take("");
    }
    EXPECT_EQ(syncs.size(), whileBusy + 1) << "the last bytes are synced once, then nothing is left to sync";
    clock.advance(100ms);
    feed.take("c");
    ASSERT_GE(syncs.size(), 4u);
    EXPECT_LE(syncs[0] - begun, ReceiveLogRun::kSyncEvery + 100ms);
    for (std::size_t i = 1; i < whileBusy; ++i) {
        EXPECT_GE(syncs[i] - syncs[i - 1], ReceiveLogRun::kSyncEvery);
        EXPECT_LE(syncs[i] - syncs[i - 1], ReceiveLogRun::kSyncEvery + 100ms);
    }
    const std::size_t beforeFinish = syncs.size();
    clock.advance(1s);
    run.finish(feed.stream, kClosed);
    ASSERT_EQ(syncs.size(), beforeFinish + 1);
    EXPECT_EQ(syncs.back(), clock.now) << "the finished block is synced";
}

// The sync of a finished block goes on beside the caller: the block is complete in the file before
// it, the next run may take the file meanwhile, and a sync that fails is told by the call that ends it.
TEST(ReceiveLogRun, TheLastSyncGoesOnBesideTheCallerAndItsFailureIsTold) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the sync fails" : "the sync succeeds");
        TempDir dir;
        const std::string path = dir / "logfile.txt";
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> syncsStarted = 0;
        ReceiveLogOptions options;
        options.sync = [&, released](int fd) {
            ++syncsStarted;
            released.wait();
            if (fails) {
                errno = EIO;
                return -1;
            }
            return ::fdatasync(fd);
        };
        ReceiveLogRun run(path, options);
        run.begin(kStamp, "COM 1", "1200,N,8,1");
        run.take("AB");
        run.beginFinish("AB", kClosed);
        EXPECT_TRUE(run.continueFinish(1 << 20)) << "the sync has not ended";
        ASSERT_TRUE(run.finishOnlyWaits());
        EXPECT_TRUE(ReadFile(path) == ReferenceBlock("AB", "AB", "(65) (66) ")) << "complete before its sync";
        EXPECT_TRUE(run.continueFinish(1 << 20));
        {
            ReceiveLogRun next(path);  // the lock went with the complete block
            next.begin(kStamp, "COM 2", "9600,N,8,1");
            next.finish("", "09:07:00 AM");
        }
        release.set_value();
        if (fails) {
            try {
                while (run.continueFinish(1 << 20)) {
                }
                ADD_FAILURE() << "the failed sync was not told";
            } catch (const LogError& e) {
                EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
            }
        } else {
            while (run.continueFinish(1 << 20)) {
            }
        }
        EXPECT_FALSE(run.finishOnlyWaits());
        EXPECT_EQ(syncsStarted.load(), 1);
        const std::string file = ReadFile(path);
        EXPECT_EQ(file.find(ReferenceBlock("AB", "AB", "(65) (66) ")), 0u);
        EXPECT_NE(file.find("COM 2     9600,N,8,1"), std::string::npos) << "the next run's block follows";
    }
}

// ---- what cannot be a run's log -------------------------------------------------------------------

TEST(ReceiveLogRun, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.log").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "read.log").c_str(), 0644), 0);
    const int reader = ::open((dir / "read.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {dir / "pipe.log", "not a regular file"},  // nobody reading: a blocking open would wait for ever
        {dir / "read.log", "not a regular file"}, {"/dev/null", "not a regular file"},
        {dir / "adir", "Is a directory"},         {dir / "missing/logfile.txt", "No such file or directory"},
    };
    alarm(20);  // a blocking open ends the test program instead of hanging it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            ReceiveLogRun run(c.path);
            ADD_FAILURE() << "opened";
        } catch (const LogError& e) {
            EXPECT_EQ(e.path(), c.path);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    alarm(0);
    ::close(reader);
    EXPECT_EQ(Entries(dir.path()).size(), 3u) << "nothing created beside the fifos and the directory";
}

TEST(ReceiveLogRun, SecondRunOnAFileAnotherRunHoldsIsRefused) {
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    FakeSteadyClock clock;
    ReceiveLogOptions options;
    options.now = clock.fn();
    auto first = std::make_unique<ReceiveLogRun>(path, options);
    first->begin(kStamp, "COM 1", "1200,N,8,1");
    try {
        ReceiveLogRun second(path, options);
        FAIL() << "a second run opened a held file";
    } catch (const LogError& e) {
        EXPECT_EQ(std::string(e.what()), path + ": is in use by another receive run");
    }
    Feeder feed{*first, clock};
    feed.perChar("first only");
    first->finish(feed.stream, kClosed);
    EXPECT_EQ(ReadFile(path), ReferenceBlock("first only", "first only",
                                             "(102) (105) (114) (115) (116) (32) "
                                             "(111) (110) (108) (121) "));
    // Once the first run has ended the file is free again.
    EXPECT_NO_THROW(ReceiveLogRun(path, options));
}

// ---- a log that fails in the middle of a run ------------------------------------------------------

TEST(ReceiveLogRun, FullDiskIsReportedOnceAndTheFileKeepsAnExactPrefix) {
    for (bool roomAgain : {false, true}) {
        SCOPED_TRACE(roomAgain ? "room again before the end" : "full to the end");
        TempDir dir;
        const std::string path = dir / "logfile.txt";
        FakeSteadyClock clock;
        FillingDisk disk{kHeaderBytes + kFirstLineBytes + 10};
        ReceiveLogOptions options;
        options.now = clock.fn();
        options.write = disk.fn();
        ReceiveLogRun run(path, options);
        run.begin(kStamp, "COM 1", "1200,N,8,1");
        Feeder feed{run, clock};
        int reports = 0;
        const std::string bytes = RandomBytes(3000, 3);
        for (char c : bytes) {
            clock.advance(1ms);
            try {
                feed.take(std::string(1, c));
            } catch (const LogError& e) {
                ++reports;
                EXPECT_EQ(std::string(e.what()), path + ": No space left on device");
            }
        }
        EXPECT_EQ(reports, 1);
        const int writesInRun = disk.writes;
        if (roomAgain)
            disk.room = UINT64_MAX;
        EXPECT_NO_THROW(run.finish(feed.stream, kClosed)) << "said once already";
        const std::string reference = ReferenceBlock(feed.stream, feed.ascii, feed.decimal);
        if (roomAgain) {
            EXPECT_TRUE(ReadFile(path) == reference) << "the block is completed when the disk has room";
        } else {
            EXPECT_EQ(ReadFile(path), reference.substr(0, kHeaderBytes + kFirstLineBytes + 10));
            EXPECT_LE(disk.writes, writesInRun + 1) << "after a failure, no write is tried again in vain";
        }
    }
}

TEST(ReceiveLogRun, RealFileSystemThatFillsUp) {
    SmallTmpfs fs("64k");
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason();
    const std::string path = fs / "logfile.txt";
    FakeSteadyClock clock;
    ReceiveLogOptions options;
    options.now = clock.fn();
    ReceiveLogRun run(path, options);
    run.begin(kStamp, "COM 1", "1200,N,8,1");
    Feeder feed{run, clock};
    std::vector<std::string> reasons;
    for (int i = 0; i < 200; ++i) {
        clock.advance(10ms);
        try {
            feed.take(RandomBytes(1024, static_cast<unsigned>(i)));
        } catch (const LogError& e) {
            reasons.push_back(e.reason());
        }
    }
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons[0], "No space left on device");
    EXPECT_NO_THROW(run.finish(feed.stream, kClosed));
    const std::string file = ReadFile(path);
    const std::string reference = ReferenceBlock(feed.stream, feed.ascii, feed.decimal);
    EXPECT_GT(file.size(), kHeaderBytes + kFirstLineBytes);
    EXPECT_LT(file.size(), reference.size());
    EXPECT_TRUE(reference.compare(0, file.size(), file) == 0)
        << "the file holds an exact prefix of the block";
    EXPECT_EQ(Entries(fs.path()), std::vector<std::string>{"logfile.txt"});
}

// ---- the spools -----------------------------------------------------------------------------------

TEST(ReceiveLogRun, SpoolsAreNeverVisibleAndGoWithTheRun) {
    TempDir logDir;
    TempDir spoolDir;
    const std::string path = logDir / "logfile.txt";
    FakeSteadyClock clock;
    ReceiveLogOptions options;
    options.now = clock.fn();
    // A directory that cannot take a file comes first: the next one is used.
    options.spoolDirectories = {logDir / "missing", spoolDir.path()};
    {
        ReceiveLogRun run(path, options);
        run.begin(kStamp, "COM 1", "1200,N,8,1");
        Feeder feed{run, clock};
        feed.perChar(RandomBytes(100 * 1024, 4));
        EXPECT_EQ(OpenFilesIn(spoolDir.path()), 2) << "the two views are spooled there";
        EXPECT_TRUE(Entries(spoolDir.path()).empty());
        EXPECT_EQ(Entries(logDir.path()), std::vector<std::string>{"logfile.txt"});
        run.finish(feed.stream, kClosed);
        EXPECT_EQ(OpenFilesIn(spoolDir.path()), 0);
        EXPECT_TRUE(ReadFile(path) == ReferenceBlock(feed.stream, feed.ascii, feed.decimal));
    }
    // By default they go beside the log.
    ReceiveLogRun run(path, ReceiveLogOptions{clock.fn(), {}, {}, {}});
    EXPECT_EQ(OpenFilesIn(logDir.path()), 3) << "the log and its two spools";
    EXPECT_EQ(Entries(logDir.path()), std::vector<std::string>{"logfile.txt"});

    options.spoolDirectories = {logDir / "missing"};
    try {
        ReceiveLogRun none(logDir / "other.txt", options);
        FAIL() << "opened without a place for the views";
    } catch (const LogError& e) {
        EXPECT_EQ(e.reason(), "no place for the views: No such file or directory");
    }
}

}  // namespace
}  // namespace quelt
