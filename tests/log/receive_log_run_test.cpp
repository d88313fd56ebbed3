// The receive log written during the run, into real files in temporary directories.

#include "log/receive_log_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "encoding/views.h"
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

TEST(ReceiveLogRun, FileDuringTheRunHoldsHeaderFirstLineAndEveryByteTaken) {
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

    // The clock stands still: no byte waits for time to pass, nor for others to join it.
    Feeder feed{run, clock};
    feed.take("abc");
    EXPECT_EQ(ReadFile(path), start + "abc");
    const std::string more = RandomBytes(2000, 2);
    for (std::size_t i = 0; i < more.size(); ++i) {
        feed.take(more.substr(i, 1));
        ASSERT_EQ(ReadFile(path).size(), start.size() + 3 + i + 1) << "after " << i + 1 << " characters";
    }
    EXPECT_EQ(ReadFile(path), start + "abc" + more);

    // A tick that finds nothing new writes nothing.
    writes = 0;
    feed.take("");
    EXPECT_EQ(writes, 0);
    feed.take(std::string(100 * 1024, 'x'));
    EXPECT_EQ(ReadFile(path).size(), kHeaderBytes + kFirstLineBytes + feed.stream.size());
    run.finish(feed.stream, kClosed);
    EXPECT_TRUE(ReadFile(path) == ReferenceBlock(feed.stream, feed.ascii, feed.decimal));
}

// The control's event took bytes that no tick has shown yet: they are in the file at once, and the
// trailer's views are still those of the last tick.
TEST(ReceiveLogRun, BytesTheEventTookAreInTheFileBeforeAnyTick) {
    TempDir dir;
    const std::string path = dir / "logfile.txt";
    ReceiveLogRun run(path);
    run.begin(kStamp, "COM 1", "1200,N,8,1");
    const std::string start = ReferenceBlock("", "", "").substr(0, kHeaderBytes + kFirstLineBytes);
    run.takeArrived("AB");
    EXPECT_EQ(ReadFile(path), start + "AB");
    run.take("AB");  // the tick shows them: nothing more to write
    run.takeArrived("AB\r\n");
    run.takeArrived("AB\r\n");  // taken already
    EXPECT_EQ(ReadFile(path), start + "AB\r\n");
    run.finish("AB\r\n", kClosed);
    EXPECT_EQ(ReadFile(path), ReferenceBlock("AB\r\n", "AB", "(65) (66) "));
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
        std::vector<std::string> reports;
        const std::string bytes = RandomBytes(3000, 3);
        for (char c : bytes) {
            clock.advance(1ms);
            try {
                feed.take(std::string(1, c));
            } catch (const LogError& e) {
                reports.push_back(e.what());
                EXPECT_EQ(run.streamWritten(), 10u);
                EXPECT_EQ(reports.back(),
                          path + ": No space left on device; the file holds the first 10 of the " +
                              std::to_string(feed.stream.size()) + " bytes received so far");
            }
        }
        EXPECT_EQ(reports.size(), 1u);
        const int writesInRun = disk.writes;
        if (roomAgain)
            disk.room = UINT64_MAX;
        std::string finalReport;
        try {
            run.finish(feed.stream, kClosed);
        } catch (const LogError& e) {
            finalReport = e.what();
        }
        const std::string reference = ReferenceBlock(feed.stream, feed.ascii, feed.decimal);
        if (roomAgain) {
            EXPECT_EQ(run.streamWritten(), bytes.size());
            EXPECT_TRUE(ReadFile(path) == reference)
                << "the block is completed when the disk has room: " << ReadFile(path).size() << " of "
                << reference.size() << " bytes";
            EXPECT_EQ(finalReport, "") << "the run was told how much the file held so far; now it is whole";
        } else {
            EXPECT_EQ(ReadFile(path), reference.substr(0, kHeaderBytes + kFirstLineBytes + 10));
            // After a failure the finish tries once, and once more each time the spools beside the log
            // gave room up (the decimal view, then the ASCII view's end).
            EXPECT_LE(disk.writes, writesInRun + 3) << "after a failure, no write is tried again in vain";
            EXPECT_EQ(finalReport, "") << "told once already: the file holds no more than it said";
        }
    }
}

// Whether `view` is, byte for byte, the view of a prefix of `stream` as `render` makes it.
template <class Render>
bool IsViewOfAPrefix(const std::string& view, const std::string& stream, Render render) {
    std::string made;
    for (std::size_t i = 0; i <= stream.size(); ++i) {
        if (made == view)
            return true;
        if (made.size() > view.size() || i == stream.size())
            return false;
        render(made, static_cast<unsigned char>(stream[i]));
    }
    return false;
}

// A block as the file holds it, taken apart at its fixed lines; the stream is known, so that CR LF
// inside it cannot mislead.
struct BlockParts {
    bool ok = false;
    std::string ascii, decimal, closing;
};
BlockParts TakeApart(const std::string& file, const std::string& stream) {
    BlockParts parts;
    const std::string head = LogHeaderText(kStamp, "COM 1", "1200,N,8,1") + "The original Stream: \r\n\r\n";
    const std::string afterStream = "\r\n" + std::string(70, '*') + "\r\n\r\n\r\nASCII view: \r\n\r\n";
    const std::string betweenViews = "\r\n" + std::string(70, '*') + "\r\n\r\n\r\nDecimal view: \r\n\r\n";
    const std::string afterViews = "\r\n" + std::string(70, '*') + "\r\nClosed  ";
    if (file.compare(0, head.size(), head) != 0 || file.compare(head.size(), stream.size(), stream) != 0)
        return parts;
    std::size_t at = head.size() + stream.size();
    if (file.compare(at, afterStream.size(), afterStream) != 0)
        return parts;
    at += afterStream.size();
    const std::size_t between = file.find(betweenViews, at);
    const std::size_t after = file.rfind(afterViews);
    if (between == std::string::npos || after == std::string::npos || after < between)
        return parts;
    parts.ascii = file.substr(at, between - at);
    parts.decimal = file.substr(between + betweenViews.size(), after - between - betweenViews.size());
    parts.closing = file.substr(after + afterViews.size());
    parts.ok = true;
    return parts;
}

// 30 000 bytes into a log on a 64 KiB file system: the views would need five times that. The raw
// stream comes first: every byte of it is in the block, with its headings, asterisk lines and
// "Closed" line; each view is as much of it as fitted, cut between two characters, and the end
// says so with the number of received bytes in the file.
TEST(ReceiveLogRun, OnASmallDiskTheStreamAndTheBlocksLinesComeBeforeTheViews) {
    SmallTmpfs fs("64k");
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason();
    struct Case {
        const char* name;
        bool spoolsElsewhere;  // on another file system (here /tmp) rather than beside the log
    };
    for (const Case& c : {Case{"spools beside the log", false}, Case{"spools elsewhere", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = fs / "logfile.txt";
        std::remove(path.c_str());
        TempDir elsewhere;
        FakeSteadyClock clock;
        ReceiveLogOptions options;
        options.now = clock.fn();
        if (c.spoolsElsewhere)
            options.spoolDirectories = {elsewhere.path()};
        ReceiveLogRun run(path, options);
        run.begin(kStamp, "COM 1", "1200,N,8,1");
        Feeder feed{run, clock};
        for (int i = 0; i < 30; ++i) {
            clock.advance(60ms);
            EXPECT_NO_THROW(feed.take(RandomBytes(1000, static_cast<unsigned>(i))))
                << "the stream never fails";
        }
        std::string report;
        try {
            run.finish(feed.stream, kClosed);
        } catch (const LogError& e) {
            report = e.what();
        }
        EXPECT_EQ(report, path +
                              ": No space left on device; the file holds all 30000 received bytes, but not "
                              "all of their views");
        EXPECT_EQ(run.streamWritten(), 30000u);
        const std::string file = ReadFile(path);
        const BlockParts parts = TakeApart(file, feed.stream);
        ASSERT_TRUE(parts.ok) << "the stream and every line of the block are in the file";
        EXPECT_EQ(parts.closing, std::string(kClosed) + "\r\n");
        EXPECT_LT(parts.ascii.size() + parts.decimal.size(), feed.ascii.size() + feed.decimal.size());
        using Append = void (*)(std::string&, unsigned char);
        EXPECT_TRUE(IsViewOfAPrefix(parts.ascii, feed.stream, static_cast<Append>(AppendAsciiView)));
        EXPECT_TRUE(IsViewOfAPrefix(parts.decimal, feed.stream, static_cast<Append>(AppendDecimalView)));
        if (c.spoolsElsewhere) {
            // The views fill what the block leaves: the disk is full to within its last pages.
            EXPECT_GT(parts.ascii.size() + parts.decimal.size(), 24u * 1024);
            EXPECT_GT(file.size(), 56u * 1024);
        } else {
            // The spools gave their room to the stream as it came; what they kept is in the block.
            EXPECT_GT(parts.ascii.size() + parts.decimal.size(), 8u * 1024);
        }
        EXPECT_EQ(Entries(fs.path()), std::vector<std::string>{"logfile.txt"});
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
    std::uint64_t told = 0;
    for (int i = 0; i < 200; ++i) {
        clock.advance(10ms);
        try {
            feed.take(RandomBytes(1024, static_cast<unsigned>(i)));
        } catch (const LogError& e) {
            reasons.push_back(e.reason());
            told = run.streamWritten();
            EXPECT_EQ(e.reason(), "No space left on device; the file holds the first " +
                                      std::to_string(told) + " of the " + std::to_string(feed.stream.size()) +
                                      " bytes received so far");
        }
    }
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NO_THROW(run.finish(feed.stream, kClosed)) << "the file holds what the run was told";
    const std::string file = ReadFile(path);
    const std::string reference = ReferenceBlock(feed.stream, feed.ascii, feed.decimal);
    EXPECT_EQ(file.size(), kHeaderBytes + kFirstLineBytes + told)
        << "the stream as far as it went, and no more";
    EXPECT_GT(told, 60u * 1024) << "the views gave their room to the stream";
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
