// The virtual port against a real far end: a descriptor on the slave (or the link) as the software
// under test would open it. All byte values both ways, a far end that closes and re-opens while the
// program sends, no spinning while it is away, the line's pace, the link's life and the far end's
// settings.

#include "serial/virtual_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_dir.h"
#include "error_of.h"
#include "qt_pump.h"
#include "serial/comm_error.h"
#include "serial/far_end_watch.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::ErrorOf;
using test::PumpFor;
using test::PumpUntil;
using Clock = std::chrono::steady_clock;

std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

// The software under test: opens the path as a plain program would, with no settings of its own.
class FarEnd {
public:
    explicit FarEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;
    ~FarEnd() { close(); }

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Everything readable right now.
    std::string readNow() const {
        std::string got;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Waits up to `timeout` for something to read, then reads it.
    std::string readWithin(std::chrono::milliseconds timeout) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return {};
        return readNow();
    }
    // Writes all, without blocking for longer than `timeout` in all; false when it could not.
    bool writeAll(std::string_view bytes, std::chrono::milliseconds timeout = 5s) const {
        const auto deadline = Clock::now() + timeout;
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (Clock::now() > deadline)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
        return true;
    }
    // Sets the rate, and optionally parity and a character size (8 bits when none is given), as
    // software under test does when it opens its port.
    void setLine(speed_t speed, tcflag_t flags = 0) const { ASSERT_TRUE(trySetLine(speed, flags)); }
    // The same, for settings that some kernels refuse on a pseudo-terminal.
    bool trySetLine(speed_t speed, tcflag_t flags = 0) const {
        termios t{};
        if (::tcgetattr(fd_, &t) != 0)
            return false;
        ::cfsetspeed(&t, speed);
        if ((flags & CSIZE) == 0)
            flags |= CS8;
        t.c_cflag = (t.c_cflag & ~(PARENB | PARODD | CSIZE)) | flags;
        return ::tcsetattr(fd_, TCSANOW, &t) == 0;
    }

private:
    int fd_;
};

// A far end that has just opened is given a moment to set its line before output reaches it.
void LetFarEndSettle() {
    PumpFor(100ms);
}

double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class VirtualPortTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(VirtualPortTest, EveryByteValuePassesBothWaysUnchanged) {
    VirtualPort port;
    EXPECT_EQ(port.devicePath(), port.slavePath());
    EXPECT_TRUE(port.slavePath().starts_with("/dev/pts/"));
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    int events = 0;
    port.onComm = [&] { ++events; };
    port.setSettings("115200,N,8,1");
    port.setPortOpen(true);

    // Far end to program, twice over so that a CR or LF that was turned into the other shows.
    const std::string bytes = AllBytes() + AllBytes();
    ASSERT_TRUE(far.writeAll(bytes));
    ASSERT_TRUE(PumpUntil([&] { return events == 512; }));
    port.setInputLen(1);
    std::string got;
    while (port.inBufferCount() > 0) {
        const std::string one = port.input();
        ASSERT_EQ(one.size(), 1u);
        got += one;
    }
    EXPECT_EQ(got, bytes);
    PumpFor(50ms);
    EXPECT_EQ(events, 512) << "one event per byte, no more";

    // Program to far end: nothing added, nothing cooked (no CR before LF, no echo back).
    EXPECT_EQ(port.output(bytes), OutputResult::Written);
    std::string atFar;
    ASSERT_TRUE(PumpUntil([&] {
        atFar += far.readNow();
        return atFar.size() >= bytes.size();
    }));
    PumpFor(50ms);
    atFar += far.readNow();
    EXPECT_EQ(atFar, bytes);
    EXPECT_EQ(port.inBufferCount(), 0) << "the far end's tty must not echo what it receives";
}

TEST_F(VirtualPortTest, OnCommIsNeverReentered) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    int depth = 0;
    int deepest = 0;
    int events = 0;
    // A handler that runs the event loop inside itself, as a message box would.
    port.onComm = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        ++events;
        if (events % 7 == 0)
            QCoreApplication::processEvents();
        --depth;
    };
    port.setSettings("115200,N,8,1");  // the 2000 bytes take 174 ms of line time
    port.setPortOpen(true);
    ASSERT_TRUE(far.writeAll(std::string(2000, 'x')));
    ASSERT_TRUE(PumpUntil([&] { return events >= 2000; }));
    PumpFor(50ms);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(events, 2000) << "an event turned away inside the handler is raised later, not lost";
    port.setInputLen(0);
    EXPECT_EQ(port.input(), std::string(2000, 'x'));
}

TEST_F(VirtualPortTest, AClosedPortReceivesNothingAndNeverBlocksTheFarEnd) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    int events = 0;
    port.onComm = [&] { ++events; };

    EXPECT_EQ(ErrorOf([&] { port.output("x"); }), port.devicePath() + ": port not open");
    // Far more than a terminal buffers: it all goes, and none of it is received.
    const std::string flood(512 * 1024, 'z');
    std::atomic<bool> written{false};
    std::thread writer([&] { written = far.writeAll(flood, 10s); });
    ASSERT_TRUE(PumpUntil([&] { return written.load(); }));
    writer.join();
    PumpFor(100ms);
    port.setPortOpen(true);
    PumpFor(100ms);
    EXPECT_EQ(port.inBufferCount(), 0);
    EXPECT_EQ(events, 0);

    // Open: received; closed again: what waits stays readable until the next open.
    ASSERT_TRUE(far.writeAll("abc"));
    ASSERT_TRUE(PumpUntil([&] { return port.inBufferCount() == 3; }));
    port.setPortOpen(false);
    ASSERT_TRUE(far.writeAll("late"));
    PumpFor(100ms);
    EXPECT_EQ(port.inBufferCount(), 3);
    EXPECT_EQ(port.input(), "abc");
    ASSERT_TRUE(far.writeAll("xyz"));
    PumpFor(100ms);
    port.setPortOpen(true);
    EXPECT_EQ(port.inBufferCount(), 0);
}

TEST_F(VirtualPortTest, FailuresNameTheDeviceAndTheReason) {
    VirtualPort port;
    port.setSettings("1200,X,8,1");
    EXPECT_EQ(ErrorOf([&] { port.setPortOpen(true); }),
              port.devicePath() + ": invalid line settings \"1200,X,8,1\"");
    EXPECT_FALSE(port.portOpen());
    port.setSettings("1200,N,8,1");
    port.setPortOpen(true);
    EXPECT_EQ(ErrorOf([&] { port.setPortOpen(true); }), port.devicePath() + ": port already open");
    EXPECT_EQ(ErrorOf([&] { port.setSettings("fast"); }),
              port.devicePath() + ": invalid line settings \"fast\"");
    EXPECT_EQ(port.settings(), "1200,N,8,1");
    EXPECT_EQ(ErrorOf([&] { port.setCommPort(2); }), port.devicePath() + ": port already open");
    port.setPortOpen(false);
    EXPECT_EQ(ErrorOf([&] { port.setCommPort(5); }), "COM 5: no such port number (1 to 4)");
    port.setCommPort(3);
    EXPECT_EQ(port.commPort(), 3);
}

// The far end opens, reads and closes three times (by the slave and by the link in turn) while the
// program writes a numbered stream; it then opens a last time and reads to the end. What it read must
// be exactly what the port accepted, in order.
TEST_F(VirtualPortTest, TheFarEndMayCloseAndReopenWhileTheProgramSends) {
    test::DeviceDir dir;
    VirtualPort port(dir.file("scale"));
    port.setSettings("9600,N,8,1");
    port.setPortOpen(true);
    bool lost = false;
    port.onPortLost = [&](const std::string&) { lost = true; };

    std::atomic<int> opens{0};
    std::atomic<bool> finish{false};
    std::string received;
    std::thread far([&] {
        const std::string paths[] = {port.slavePath(), port.devicePath()};
        for (int cycle = 0; cycle < 4; ++cycle) {
            FarEnd end(paths[cycle % 2]);
            if (!end.isOpen())
                return;
            ++opens;
            const auto until = Clock::now() + 300ms;
            while (cycle < 3 ? Clock::now() < until : !finish.load())
                received += end.readWithin(20ms);
            if (cycle == 3) {
                for (std::string more = end.readWithin(300ms); !more.empty(); more = end.readWithin(300ms))
                    received += more;
            }
            end.close();
            if (cycle < 3)
                std::this_thread::sleep_for(300ms);
        }
    });

    std::string accepted;
    int chunk = 0;
    int skipped = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        char text[16];
        std::snprintf(text, sizeof text, "#%05d\r\n", chunk++);
        if (port.output(text) == OutputResult::Written)
            accepted += text;
        else
            ++skipped;
    });
    sender.start(20);
    const bool reachedLastOpen = PumpUntil([&] { return opens.load() == 4; }, 10s);
    sender.stop();
    EXPECT_TRUE(reachedLastOpen);
    EXPECT_TRUE(PumpUntil([&] { return port.pendingOutput() == 0; }));
    finish = true;
    far.join();

    EXPECT_GT(accepted.size(), 8u * 50) << "the test must have sent through every close";
    EXPECT_EQ(skipped, 0);
    EXPECT_EQ(received.size(), accepted.size());
    EXPECT_TRUE(received == accepted) << "lost, doubled or reordered bytes";
    EXPECT_TRUE(port.portOpen());
    EXPECT_FALSE(lost);
}

// Without the program's own descriptor on the slave, the master polls POLLHUP as long as no one has
// the slave open, and a port that waits on it burns a core.
TEST_F(VirtualPortTest, NoSpinningWhileTheFarEndIsAway) {
    VirtualPort port;
    port.setSettings("9600,N,8,1");  // a second of line time holds all that is sent while it is away
    port.setPortOpen(true);
    bool lost = false;
    port.onPortLost = [&](const std::string&) { lost = true; };
    {
        FarEnd once(port.devicePath());
        ASSERT_TRUE(once.isOpen());
    }
    std::string accepted;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        if (port.output("0123456789") == OutputResult::Written)
            accepted += "0123456789";
    });
    sender.start(100);
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = Clock::now();
    PumpFor(5s);
    const double cpu = CpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    sender.stop();
    EXPECT_LT(cpu, 0.2 * wall) << "cpu " << cpu << " s in " << wall << " s";
    EXPECT_TRUE(port.portOpen());
    EXPECT_FALSE(lost);

    // And the line did not hang up: what was written while the far end was away waits for it.
    FarEnd back(port.devicePath());
    ASSERT_TRUE(back.isOpen());
    std::string got;
    ASSERT_TRUE(PumpUntil([&] {
        got += back.readNow();
        return got.size() >= accepted.size();
    }));
    EXPECT_GT(accepted.size(), 300u);
    EXPECT_EQ(got, accepted);
}

// An open port on a silent line wakes the program for nothing: not to look at the far end's
// settings, not to pace, not to read. The only wake in the second is the pump's own, at its end.
TEST_F(VirtualPortTest, NothingWakesTheProgramOnASilentLine) {
    VirtualPort port;
    port.setSettings("9600,N,8,1");
    port.setPortOpen(true);
    PumpFor(300ms);  // the look that follows this port's own change is made
    int wakes = 0;
    const auto counting = QObject::connect(QAbstractEventDispatcher::instance(),
                                           &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    PumpFor(1s);
    QObject::disconnect(counting);
    EXPECT_LE(wakes, 2) << "the pump's timer, and a wake of the dispatcher itself at most";

    // A far end that opens the line and sets nothing gets the quick looks, and then it is quiet again.
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    PumpFor(FarEndWatch::kQuickFor + 300ms);
    wakes = 0;
    const auto again = QObject::connect(QAbstractEventDispatcher::instance(),
                                        &QAbstractEventDispatcher::awake, [&] { ++wakes; });
    PumpFor(1s);
    QObject::disconnect(again);
    EXPECT_LE(wakes, 2);
    EXPECT_TRUE(port.portOpen());
}

// Characters per second at the far end, measured from the first arrival to the last, so that a
// late start or a busy machine shifts both ends of the window alike.
TEST_F(VirtualPortTest, OutputArrivesAtTheLinePace) {
    struct Case {
        const char* openWith;
        const char* thenSet;  // while open; empty for none
        double perSecond;
        double tolerance;
    };
    const Case cases[] = {
        {"1200,N,8,1", "", 120.0, 5.0},
        {"1200,E,8,1", "", 1200.0 / 11, 4.5},
        {"1200,N,8,1", "2400,N,7,1", 2400.0 / 9, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.openWith) + " " + c.thenSet);
        VirtualPort port;
        FarEnd far(port.devicePath());
        ASSERT_TRUE(far.isOpen());
        port.setSettings(c.openWith);
        port.setPortOpen(true);
        if (*c.thenSet != '\0')
            port.setSettings(c.thenSet);
        const std::size_t total = static_cast<std::size_t>(c.perSecond * 2.5);
        ASSERT_EQ(port.output(std::string(total, 'w')), OutputResult::Written)
            << "an idle line takes any text";
        EXPECT_EQ(port.output("x"), OutputResult::Skipped) << "more than a second of line time waits";

        std::size_t got = 0;
        std::size_t firstBatch = 0;
        Clock::time_point first;
        Clock::time_point last;
        ASSERT_TRUE(PumpUntil(
            [&] {
                const std::size_t n = far.readNow().size();
                if (n > 0) {
                    last = Clock::now();
                    if (got == 0) {
                        first = last;
                        firstBatch = n;
                    }
                    got += n;
                }
                return got >= total;
            },
            10s));
        const double seconds = std::chrono::duration<double>(last - first).count();
        const double rate = static_cast<double>(got - firstBatch) / seconds;
        EXPECT_NEAR(rate, c.perSecond, c.tolerance);
    }
}

// A reply on an idle line starts at once: its first byte is at the far end when Output returns,
// before the event loop has run a single timer; the rest follows at the line's pace.
TEST_F(VirtualPortTest, AReplyOnAnIdleLineStartsWithoutWaitingForASlice) {
    for (const char* settings : {"115200,N,8,1", "9600,E,7,1", "300,N,8,1"}) {
        SCOPED_TRACE(settings);
        VirtualPort port;
        FarEnd far(port.devicePath());
        ASSERT_TRUE(far.isOpen());
        port.setSettings(settings);
        port.setPortOpen(true);
        LetFarEndSettle();
        const std::string reply = "S S      12.34 kg\r\n";
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(port.output(reply), OutputResult::Written);
            std::string got = far.readNow();
            ASSERT_FALSE(got.empty()) << "round " << round << ": nothing left before the event loop ran";
            EXPECT_EQ(reply.compare(0, got.size(), got), 0) << got;
            ASSERT_TRUE(PumpUntil([&] {
                got += far.readNow();
                return got.size() >= reply.size();
            }));
            EXPECT_EQ(got, reply);
            // The line is idle again once its last byte has been carried.
            ASSERT_TRUE(PumpUntil([&] { return port.pendingOutput() == 0; }));
            PumpFor(100ms);
        }
    }
}

// Software that opens a port sets its line with a flush (tty.setraw, pyserial's open): whatever the
// line carried before that is thrown away. Output handed over before the open, and output handed
// over between the open and the flush, both wait for it.
TEST_F(VirtualPortTest, AFarEndThatFlushesAsItOpensMissesNothing) {
    const std::string text =
        "\x02"
        "123456\r\n\x02"
        "123456\r\n";
    for (const bool beforeTheOpen : {true, false}) {
        SCOPED_TRACE(beforeTheOpen ? "handed over before the open" : "handed over between open and flush");
        VirtualPort port;
        port.setSettings("9600,N,8,1");
        port.setPortOpen(true);
        std::optional<FarEnd> far;
        if (beforeTheOpen) {
            ASSERT_EQ(port.output(text), OutputResult::Written);
            PumpFor(50ms);
            far.emplace(port.devicePath());
        } else {
            far.emplace(port.devicePath());
            ASSERT_EQ(port.output(text), OutputResult::Written);
        }
        ASSERT_TRUE(far->isOpen());
        termios t{};
        ASSERT_EQ(::tcgetattr(far->fd(), &t), 0);
        ::cfmakeraw(&t);
        ASSERT_EQ(::tcsetattr(far->fd(), TCSAFLUSH, &t), 0);
        std::string got;
        ASSERT_TRUE(PumpUntil(
            [&] {
                got += far->readNow();
                return got.size() >= text.size();
            },
            3s))
            << "got " << got.size() << " of " << text.size();
        EXPECT_EQ(got, text);
        EXPECT_EQ(port.pendingOutput(), 0);
    }
}

// A frame handed over once the line would have carried it goes to the far end whole, in the call
// that hands it over; on a line still busy with the text before, it waits its turn.
TEST_F(VirtualPortTest, AFrameHandedOverLateGoesWholeInOneWrite) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    port.setSettings("9600,E,7,1");
    port.setPortOpen(true);
    LetFarEndSettle();
    const std::string frame = "\x02,  000000000000\rE";
    ASSERT_EQ(port.outputOverdue(frame, 20ms), OutputResult::Written);  // 18.75 ms of line time
    EXPECT_EQ(port.pendingOutput(), 0) << "all of it written before Output returned";
    std::string got;
    ASSERT_TRUE(PumpUntil([&] {
        got += far.readNow();
        return got.size() >= frame.size();
    }));
    EXPECT_EQ(got, frame);

    PumpFor(20ms);  // the frame's last character carried
    port.setSettings("300,N,8,1");
    ASSERT_EQ(port.output("abc"), OutputResult::Written);
    ASSERT_EQ(port.outputOverdue(frame, 1s), OutputResult::Written);
    EXPECT_EQ(port.pendingOutput(), 2 + static_cast<std::int64_t>(frame.size()));
}

// A stop drops the texts that have not begun on the line and lets the one on its way finish: the
// far end never gets half a stream.
TEST_F(VirtualPortTest, DiscardingDropsWholeTextsNotBegun) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    port.setPortOpen(true);  // 1200 baud: a 9-byte text takes 75 ms
    LetFarEndSettle();
    EXPECT_EQ(port.discardUnsent(), 0) << "nothing handed over";
    for (const char* text : {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC"})
        ASSERT_EQ(port.output(text), OutputResult::Written);
    EXPECT_EQ(port.discardUnsent(), 18);
    EXPECT_EQ(port.pendingOutput(), 8) << "the rest of the first text still goes";
    EXPECT_EQ(port.discardUnsent(), 0) << "the text on its way is never cut";
    std::string got;
    ASSERT_TRUE(PumpUntil([&] {
        got += far.readNow();
        return port.pendingOutput() == 0;
    }));
    PumpFor(50ms);
    got += far.readNow();
    EXPECT_EQ(got, "AAAAAAAAA");
    // The line goes on as before.
    ASSERT_EQ(port.output("DD"), OutputResult::Written);
    ASSERT_TRUE(PumpUntil([&] {
        got += far.readNow();
        return got.size() >= 11;
    }));
    EXPECT_EQ(got, "AAAAAAAAADD");
}

// What the far end writes is taken at the line's rate, measured from the first byte taken to the
// last, as at the far end for output.
TEST_F(VirtualPortTest, InputIsTakenAtTheLinePace) {
    struct Case {
        const char* settings;
        double perSecond;
        double tolerance;
    };
    const Case cases[] = {{"1200,N,8,1", 120.0, 5.0}, {"2400,E,7,1", 2400.0 / 10, 10.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        VirtualPort port;
        FarEnd far(port.devicePath());
        ASSERT_TRUE(far.isOpen());
        port.setSettings(c.settings);
        port.setPortOpen(true);
        const std::size_t total = static_cast<std::size_t>(c.perSecond * 2.5);
        std::int64_t events = 0;
        std::size_t firstBatch = 0;
        Clock::time_point first;
        Clock::time_point last;
        port.onComm = [&] {
            if (++events == 1)
                first = Clock::now();
            last = Clock::now();
        };
        ASSERT_TRUE(far.writeAll(std::string(total, 'r'))) << "a terminal buffers this much";
        ASSERT_TRUE(PumpUntil([&] {
            if (firstBatch == 0)
                firstBatch = static_cast<std::size_t>(events);
            return events >= static_cast<std::int64_t>(total);
        }));
        const double seconds = std::chrono::duration<double>(last - first).count();
        EXPECT_NEAR(static_cast<double>(total - firstBatch) / seconds, c.perSecond, c.tolerance);
        EXPECT_EQ(port.input(), std::string(total, 'r'));
    }
}

// A far end that floods a slow line is held up once the terminal's buffer is full, as a tty with a
// busy UART holds up its writer: it cannot put more on the line than the line carries.
TEST_F(VirtualPortTest, AFarEndThatFloodsIsHeldUpByTheLine) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    port.setSettings("1200,N,8,1");
    port.setPortOpen(true);
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> accepted{0};
    std::thread writer([&] {
        const std::string block(64 * 1024, 'f');
        while (!stop.load()) {
            const ssize_t n = ::write(far.fd(), block.data(), block.size());
            if (n > 0)
                accepted += n;
            else
                std::this_thread::sleep_for(1ms);
        }
    });
    const auto start = Clock::now();
    PumpFor(1500ms);
    stop = true;
    writer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // What the terminal buffers (some KiB) and what the line carried meanwhile, with room to spare;
    // without the pace the far end writes megabytes in that time.
    EXPECT_LT(accepted.load(), 128 * 1024 + static_cast<std::int64_t>(seconds * 120 * 2));
    EXPECT_LE(port.inBufferCount(), static_cast<std::int64_t>(seconds * 120) + 2);
    EXPECT_GT(port.inBufferCount(), 0);
}

// A run that must end soon keeps what the line carries by then: of the characters not yet on the
// line only the first ones go out, the rest never do.
TEST_F(VirtualPortTest, KeepUnsentDropsAllButTheFirstCharactersNotYetOnTheLine) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    port.setPortOpen(true);  // 1200,N,8,1: 120 characters a second
    const std::string frame = "S S       1.00 lb\r\n";
    ASSERT_EQ(port.output(frame + frame + frame), OutputResult::Written);
    const std::int64_t delivered = 3 * static_cast<std::int64_t>(frame.size()) - port.pendingOutput();
    port.keepUnsent(2 * static_cast<std::int64_t>(frame.size()) - delivered);
    EXPECT_EQ(port.pendingOutput(), 2 * static_cast<std::int64_t>(frame.size()) - delivered);
    std::string got;
    ASSERT_TRUE(PumpUntil([&] {
        got += far.readNow();
        return port.pendingOutput() == 0;
    }));
    got += far.readWithin(100ms);
    EXPECT_EQ(got, frame + frame);

    // Keeping more than waits changes nothing; keeping none empties the line at once.
    ASSERT_EQ(port.output(frame), OutputResult::Written);
    const std::int64_t waiting = port.pendingOutput();
    port.keepUnsent(1000);
    EXPECT_EQ(port.pendingOutput(), waiting);
    port.keepUnsent(0);
    EXPECT_EQ(port.pendingOutput(), 0);
    PumpFor(50ms);
    EXPECT_EQ(port.output(frame), OutputResult::Written) << "an empty line takes the next text at once";
}

TEST_F(VirtualPortTest, TheLinkIsPlacedAndRemovedOnlyWhileItIsOurs) {
    namespace fs = std::filesystem;
    test::DeviceDir dir;
    const std::string link = dir.file("scale");
    {
        VirtualPort port(link);
        EXPECT_EQ(port.devicePath(), link);
        EXPECT_EQ(port.linkPath(), link);
        EXPECT_EQ(fs::read_symlink(link).string(), port.slavePath());
        FarEnd far(link);
        EXPECT_TRUE(far.isOpen());
        // A second port may not take a link that names a live port.
        const std::string error = ErrorOf([&] { VirtualPort second(link); });
        EXPECT_TRUE(error.starts_with(link + ": links to the live pseudo-terminal")) << error;
        EXPECT_EQ(fs::read_symlink(link).string(), port.slavePath());
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "ours: removed with the port";

    // A stale one from an earlier run is replaced.
    fs::create_symlink("/dev/pts/999999", link);
    {
        VirtualPort port(link);
        EXPECT_EQ(fs::read_symlink(link).string(), port.slavePath());
        // Someone else takes the path while the port runs: theirs is left at the end.
        fs::remove(link);
        std::ofstream(link) << "theirs";
    }
    ASSERT_TRUE(fs::is_regular_file(link));
    std::ifstream in(link);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "theirs");
    EXPECT_EQ(ErrorOf([&] { VirtualPort port(link); }),
              link + ": a file that is not a link is in the way; it is left as it is");
}

TEST_F(VirtualPortTest, FarEndSettingsThatDifferAreReportedOncePerChange) {
    VirtualPort port;
    std::vector<std::string> reports;
    port.onSettingsMismatch = [&](const std::string& text) { reports.push_back(text); };
    // The program changes its own settings before the far end sets any: nothing to report.
    port.setSettings("4800,N,8,1");
    port.setSettings("1200,N,8,1");
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    PumpFor(300ms);
    EXPECT_TRUE(reports.empty());

    far.setLine(B9600);
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 1; }, 2s));
    EXPECT_EQ(reports[0], "far end set 9600 baud; this port runs 1200 baud");
    // Re-opened with the same settings: no new report.
    far.close();
    FarEnd again(port.devicePath());
    again.setLine(B9600);
    PumpFor(400ms);
    EXPECT_EQ(reports.size(), 1u);

    // Parity and data bits cannot be seen on a pseudo-terminal: a far end that sets them is not
    // reported with a guess (Linux keeps a stray odd-parity flag and forces 8 data bits).
    for (const tcflag_t flags : {tcflag_t(PARENB | PARODD | CS7), tcflag_t(PARENB | CS7), tcflag_t(PARODD)}) {
        again.trySetLine(B9600, flags);
        PumpFor(300ms);
        EXPECT_EQ(reports.size(), 1u) << "flags " << flags;
    }

    // Agreement on the rate, whatever else the far end set; then the program's own change makes
    // them differ again.
    if (!again.trySetLine(B1200, PARENB | PARODD | CS7))
        again.setLine(B1200);
    PumpFor(300ms);
    EXPECT_EQ(reports.size(), 1u);
    port.setSettings("19200,E,7,1");
    port.setPortOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return reports.size() == 2; }, 2s));
    EXPECT_EQ(reports[1], "far end set 1200 baud; this port runs 19200 baud");
    termios t{};
    ASSERT_EQ(::tcgetattr(again.fd(), &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), B1200) << "the far end's own settings are never overwritten";
    PumpFor(300ms);
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(VirtualPortTest, TheFarEndSeesThisPortsRateUntilItSetsItsOwn) {
    VirtualPort port;
    FarEnd far(port.devicePath());
    ASSERT_TRUE(far.isOpen());
    for (const auto& [text, speed] : {std::pair{"1200,N,8,1", B1200}, std::pair{"19200,N,8,1", B19200}}) {
        port.setSettings(text);
        termios t{};
        ASSERT_EQ(::tcgetattr(far.fd(), &t), 0);
        EXPECT_EQ(::cfgetospeed(&t), speed) << text;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << "raw";
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u) << "raw";
    }
}

}  // namespace
}  // namespace quelt
