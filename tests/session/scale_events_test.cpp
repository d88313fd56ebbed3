// The two event sources of "quelt scale" besides the line: control lines from a real pipe, and the
// stop signals, each delivered from the event loop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "session/control_lines.h"
#include "session/stop_signals.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using test::App;
using test::PumpUntil;

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        closeWrite();
        ::close(fds_[0]);
    }
    int readEnd() const { return fds_[0]; }
    void write(const std::string& text) {
        ASSERT_EQ(::write(fds_[1], text.data(), text.size()), (ssize_t)text.size());
    }
    void closeWrite() {
        if (fds_[1] >= 0)
            ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

TEST(ControlLines, NumbersLinesAcrossReadsAndKeepsTheLastUnfinishedOne) {
    App();
    Pipe pipe;
    ControlLines lines(pipe.readEnd());
    std::vector<std::pair<int, std::string>> got;
    bool ended = false;
    lines.onLine = [&](const std::string& line, int number) { got.emplace_back(number, line); };
    lines.onEnd = [&](const std::string& error) {
        EXPECT_EQ(error, "");
        ended = true;
    };

    pipe.write("weight 5.00\r\nram");
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    pipe.write("p 3 over 1\n\nfault hangup 2");
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 3; }));
    EXPECT_FALSE(ended);
    pipe.closeWrite();
    ASSERT_TRUE(PumpUntil([&] { return ended; }));

    const std::vector<std::pair<int, std::string>> want = {
        {1, "weight 5.00"}, {2, "ramp 3 over 1"}, {3, ""}, {4, "fault hangup 2"}};
    EXPECT_EQ(got, want);
}

// A line too long or with a NUL byte is refused once and the lines after it still come.
TEST(ControlLines, RefusedLinesAreToldOnceAndTheNextLinesCome) {
    App();
    Pipe pipe;
    ControlLines lines(pipe.readEnd());
    std::vector<std::string> got;
    lines.onLine = [&](const std::string& line, int number) {
        got.push_back(std::to_string(number) + " " + line);
    };
    lines.onRefused = [&](int number, const std::string& reason) {
        got.push_back(std::to_string(number) + " refused: " + reason);
    };
    pipe.write(std::string(20000, 'x'));
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 1; }));
    using namespace std::string_literals;
    pipe.write(std::string(20000, 'x') + "\nweight 1\nweight\0 2\nend\n"s);
    ASSERT_TRUE(PumpUntil([&] { return got.size() == 4; }));
    const std::vector<std::string> want = {"1 refused: longer than 4096 bytes", "2 weight 1",
                                           "3 refused: holds a NUL byte", "4 end"};
    EXPECT_EQ(got, want);
}

// An input that cannot be read ends with the reason, once.
TEST(ControlLines, AReadErrorEndsTheInputWithItsReason) {
    App();
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    ControlLines lines(directory);
    std::vector<std::string> ends;
    lines.onEnd = [&](const std::string& error) { ends.push_back(error); };
    ASSERT_TRUE(PumpUntil([&] { return !ends.empty(); }));
    test::PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(ends, std::vector<std::string>{"Is a directory"});
    ::close(directory);
}

// The first signal stops the run; each later one reaches a run that lets it cut a wait short.
TEST(StopSignals, EachSignalArrivesAsAnEventWithItsNumber) {
    App();
    StopSignals::BlockInProcess();
    std::vector<int> got;
    {
        StopSignals stop([&](int signal) { got.push_back(signal); });
        stop.onRepeat = [&](int signal) { got.push_back(-signal); };
        // Blocked, so the default action (ending this test program) does not run.
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            ASSERT_TRUE(PumpUntil([&] { return !got.empty() && std::abs(got.back()) == signal; })) << signal;
        }
    }
    EXPECT_EQ(got, (std::vector<int>{SIGTERM, -SIGINT, -SIGHUP}));
}

}  // namespace
}  // namespace quelt
