// The step file read a read at a time: a named pipe never makes the reader wait, whatever its
// writer does, and its end comes when the writer goes.

#include "session/script_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using State = ScriptReader::State;

bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return ::poll(&wait, 1, 0) == 1;
}

TEST(ScriptReader, ANamedPipeIsReadAsItsWriterWritesAndEndsWhenItCloses) {
    testing::TempDir dir;
    const std::string fifo = dir / "steps";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScriptReader reader(fifo);
    ASSERT_EQ(reader.state(), State::Wait);
    ASSERT_GE(reader.fd(), 0);
    EXPECT_FALSE(Readable(reader.fd())) << "no writer yet: nothing to read, and no end either";

    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "0 weight 1\n", 11), 11);
    ASSERT_TRUE(Readable(reader.fd()));
    EXPECT_EQ(reader.readSome(), State::Again);
    EXPECT_EQ(reader.readSome(), State::Wait) << "the writer is still there";
    ASSERT_EQ(::write(writer, "2 end\n", 6), 6);
    ::close(writer);
    while (reader.readSome() == State::Again) {
    }
    EXPECT_EQ(reader.state(), State::Done);
    EXPECT_EQ(reader.text(), "0 weight 1\n2 end\n");
    EXPECT_EQ(reader.fd(), -1);
}

TEST(ScriptReader, WhatIsNoScriptFailsWithItsReason) {
    testing::TempDir dir;
    struct Case {
        std::string path;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{{dir.path(), "Is a directory"},
                                           {dir / "missing", "No such file or directory"},
                                           {"/dev/zero", "longer than 1 MiB, too long for a script"}}) {
        SCOPED_TRACE(c.path);
        ScriptReader reader(c.path);
        while (reader.state() != State::Failed && reader.state() != State::Done) {
            reader.readSome();
        }
        EXPECT_EQ(reader.state(), State::Failed);
        EXPECT_EQ(reader.reason(), c.reason);
        EXPECT_EQ(reader.text(), "");
        EXPECT_EQ(reader.fd(), -1);
    }
}

}  // namespace
}  // namespace quelt
