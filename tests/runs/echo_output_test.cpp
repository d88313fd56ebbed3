// The echo's way to standard output over real pipes and devices: it never waits for the reader,
// keeps what the reader has not taken yet in order, drops and counts beyond its backlog, tells a
// failed write once, and leaves the description it shares with others as it was.

#include "runs/echo_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/encoding/bytes.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;

struct Pipe {
    int r = -1;
    int w = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        if (r >= 0)
            ::close(r);
        if (w >= 0)
            ::close(w);
    }
    // Everything the pipe holds now.
    std::string drain() const {
        const int flags = ::fcntl(r, F_GETFL);
        ::fcntl(r, F_SETFL, flags | O_NONBLOCK);
        std::string got;
        char buf[65536];
        for (ssize_t n; (n = ::read(r, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        ::fcntl(r, F_SETFL, flags);
        return got;
    }
};

TEST(EchoOutput, AReaderThatDoesNotReadNeverHoldsTheWriterAndLosesOnlyWhatIsCounted) {
    Pipe pipe;
    EchoOutput echo(pipe.w);
    const std::string text = test::RandomBytes(3 * EchoOutput::kBacklogBytes, 9);
    // In pieces as a run hands them over; a write that waited would hang the test here.
    for (std::size_t at = 0; at < text.size(); at += 100'000)
        echo.write(std::string_view(text).substr(at, 100'000));
    EXPECT_EQ(echo.error(), 0);
    EXPECT_TRUE(echo.holds());
    EXPECT_GT(echo.dropped(), 0u);
    // The reader comes back: what it gets is the text with the dropped part out, in order, and
    // together they are all of it.
    std::string got = pipe.drain();
    while (echo.holds()) {
        echo.flush();
        got += pipe.drain();
    }
    EXPECT_EQ(got.size() + echo.dropped(), text.size());
    EXPECT_EQ(got, text.substr(0, got.size())) << "the text the reader took is the start of the echo";
    EXPECT_FALSE(::fcntl(pipe.w, F_GETFL) & O_NONBLOCK) << "the shared description is left blocking";
}

TEST(EchoOutput, TheEndGivesAReaderThatTakesEverythingAndOneThatDoesNotOnlyItsPatience) {
    const std::string text = test::RandomBytes(1 << 20, 4);
    {
        Pipe pipe;
        EchoOutput echo(pipe.w);
        echo.write(text);
        ASSERT_TRUE(echo.holds());
        std::string got;
        std::thread reader([&] {
            char buf[4096];
            for (ssize_t n; got.size() < text.size() && (n = ::read(pipe.r, buf, sizeof buf)) > 0;)
                got.append(buf, static_cast<std::size_t>(n));
        });
        echo.finish(10s);
        reader.join();
        EXPECT_EQ(echo.dropped(), 0u);
        EXPECT_TRUE(got == text);
    }
    Pipe pipe;
    EchoOutput echo(pipe.w);
    echo.write(text);
    echo.finish(100ms);  // a finish that waited for this reader would never return
    EXPECT_FALSE(echo.holds());
    const std::string got = pipe.drain();
    EXPECT_GT(echo.dropped(), 0u);
    EXPECT_EQ(got.size() + echo.dropped(), text.size());
}

TEST(EchoOutput, AFailedWriteIsKeptAndNothingIsWrittenAfterIt) {
    const struct {
        const char* what;
        const char* path;
        int flags;
        int error;
    } cases[] = {
        {"a full device", "/dev/full", O_WRONLY, ENOSPC},
        // A closed standard output is held by /dev/null opened for reading.
        {"a stream held for reading", "/dev/null", O_RDONLY, EBADF},
    };
    for (const auto& c : cases) {
        const int fd = ::open(c.path, c.flags | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.what;
        {
            EchoOutput echo(fd);
            echo.write("abc");
            EXPECT_EQ(echo.error(), c.error) << c.what;
            echo.write("def");
            echo.finish(10ms);
            EXPECT_EQ(echo.error(), c.error) << c.what;
            EXPECT_EQ(echo.dropped(), 0u) << c.what << ": a failed echo is told, not counted";
        }
        ::close(fd);
    }
}

TEST(EchoOutput, AReaderThatWentAwayIsAnError) {
    Pipe pipe;
    ::close(pipe.r);
    pipe.r = -1;
    // As the program does: the error, not the signal, tells the run.
    std::signal(SIGPIPE, SIG_IGN);
    EchoOutput echo(pipe.w);
    echo.write("abc");
    EXPECT_EQ(echo.error(), EPIPE);
}

}  // namespace
}  // namespace quelt
