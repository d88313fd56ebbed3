// The script of "quelt scale" read from whatever path names it: a file, a directory, a special file,
// a named pipe with a writer or without one, before the event loop runs.

#include "session/script_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "session/stop_signals.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using Result = ScriptFile::Result;

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ReadScriptFile, FilesThatAreNotScriptsAreRefusedWithTheReason) {
    testing::TempDir dir;
    Write(dir / "steps.txt", "0 weight 1\n1 end\n");
    Write(dir / "long.txt", std::string(kMaxScriptBytes + 1, '#'));
    Write(dir / "longest.txt", std::string(kMaxScriptBytes, '#'));
    struct Case {
        std::string path;
        Result result;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {dir / "steps.txt", Result::Read, ""},
        {dir / "longest.txt", Result::Read, ""},
        {dir.path(), Result::Failed, "Is a directory"},
        {"/proc/self/mem", Result::Failed, "Input/output error"},
        {dir / "missing.txt", Result::Failed, "No such file or directory"},
        {dir / "long.txt", Result::Failed, "longer than 1 MiB, too long for a script"},
        {"/dev/zero", Result::Failed, "longer than 1 MiB, too long for a script"},
        {"/dev/null", Result::Read, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ScriptFile file = ReadScriptFile(c.path);
        EXPECT_EQ(file.result, c.result);
        EXPECT_EQ(file.reason, c.reason);
    }
    EXPECT_EQ(ReadScriptFile(dir / "steps.txt").text, "0 weight 1\n1 end\n");
}

TEST(ReadScriptFile, AFileWithoutReadPermissionSaysSo) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    testing::TempDir dir;
    Write(dir / "steps.txt", "1 end\n");
    ASSERT_EQ(::chmod((dir / "steps.txt").c_str(), 0), 0);
    EXPECT_EQ(ReadScriptFile(dir / "steps.txt").reason, "Permission denied");
}

// A named pipe is read to its end, however its writer comes and goes.
TEST(ReadScriptFile, ANamedPipeIsReadToItsWritersEnd) {
    testing::TempDir dir;
    const std::string fifo = dir / "steps";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
        // Opening for writing waits for the reader; the script comes in two writes.
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "0 weight 1\n", 11), 11);
        ASSERT_EQ(::write(fd, "2 end\n", 6), 6);
        ::close(fd);
    });
    const ScriptFile file = ReadScriptFile(fifo);
    writer.join();
    EXPECT_EQ(file.result, Result::Read);
    EXPECT_EQ(file.text, "0 weight 1\n2 end\n");
}

// A named pipe nobody writes keeps the read waiting, as it does for cat; a stop signal ends it.
TEST(ReadScriptFile, AStopSignalEndsTheWaitForANamedPipe) {
    StopSignals::BlockInProcess();
    testing::TempDir dir;
    const std::string fifo = dir / "steps";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Blocked, so it waits for the read's own signalfd.
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    const ScriptFile file = ReadScriptFile(fifo);
    EXPECT_EQ(file.result, Result::Stopped);
    EXPECT_EQ(file.signal, SIGHUP);
}

}  // namespace
}  // namespace quelt
