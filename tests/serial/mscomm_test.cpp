// The serial control against real pseudo-terminals: settings reaching the device, exclusive open,
// failures with their reasons, events per received byte, bounded non-blocking output, a lost device.

#include "serial/mscomm.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capability.h"
#include "device_dir.h"
#include "error_of.h"
#include "pty_pair.h"
#include "qt_pump.h"
#include "serial/comm_error.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::ErrorOf;
using test::PtyPair;
using test::PumpFor;
using test::PumpUntil;

ComMap MapWithCom1(const std::string& device) {
    ComMap map;
    map.devices[0] = device;
    return map;
}

std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

class MSCommTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(MSCommTest, EveryMenuBaudRateReachesTheDevice) {
    const std::pair<const char*, speed_t> rates[] = {
        {"300", B300},   {"600", B600},   {"1200", B1200},   {"2400", B2400},
        {"4800", B4800}, {"9600", B9600}, {"19200", B19200},
    };
    int menuRates = 0;
    for (const auto& item : kLineSettingItems)
        menuRates += item.field == LineField::Baud;
    ASSERT_EQ(menuRates, static_cast<int>(std::size(rates)));

    for (const auto& [text, speed] : rates) {
        PtyPair pty;
        // Start the line at a rate no menu offers, so that a rate that is not set cannot pass.
        termios before{};
        ASSERT_EQ(::tcgetattr(pty.slaveFd(), &before), 0);
        ::cfsetspeed(&before, B38400);
        ASSERT_EQ(::tcsetattr(pty.slaveFd(), TCSANOW, &before), 0);

        MSComm comm(MapWithCom1(pty.slavePath()));
        comm.setSettings(BuildSettings(text, "N", "8"));
        comm.setPortOpen(true);
        termios now{};
        ASSERT_EQ(::tcgetattr(pty.slaveFd(), &now), 0);
        EXPECT_EQ(::cfgetospeed(&now), speed) << text;
        EXPECT_EQ(::cfgetispeed(&now), speed) << text;
        comm.setPortOpen(false);
    }
}

// A Linux pty forces 8 data bits and no parity on itself whatever it is given, so tcgetattr cannot
// show them; the port object's own settings after the open are what the control handed over.
TEST_F(MSCommTest, ParityAndDataBitsAreHandedToThePort) {
    for (const char* parity : {"N", "E", "O"}) {
        for (const char* bits : {"7", "8"}) {
            PtyPair pty;
            MSComm comm(MapWithCom1(pty.slavePath()));
            comm.setSettings(BuildSettings("4800", parity, bits));
            comm.setPortOpen(true);
            const auto applied = comm.appliedSettings();
            ASSERT_TRUE(applied.has_value());
            EXPECT_EQ(applied->baud, 4800);
            EXPECT_EQ(applied->parity, parity[0]);
            EXPECT_EQ(applied->dataBits, bits[0] - '0');
            EXPECT_EQ(applied->stopBits, 1);
        }
    }
}

TEST_F(MSCommTest, AFloodIsReceivedWholeAndInOrder) {
    // Far more than the terminal, the reader and one turn of events hold at once.
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    std::string sent;
    for (int i = 0; sent.size() < (5u << 20); ++i)
        sent += std::to_string(i) + AllBytes();
    comm.setPortOpen(true);
    std::string got;
    comm.onComm = [&] { got += comm.input(); };
    std::thread writer([&] { EXPECT_TRUE(pty.writeAll(sent)); });
    const bool all = PumpUntil([&] { return got.size() >= sent.size(); }, 60s);
    writer.join();
    ASSERT_TRUE(all) << got.size() << " of " << sent.size();
    EXPECT_TRUE(got == sent);
}

TEST_F(MSCommTest, DefaultsAre1200N81) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    EXPECT_EQ(comm.settings(), "1200,N,8,1");
    EXPECT_EQ(comm.commPort(), 1);
    EXPECT_FALSE(comm.portOpen());
    EXPECT_FALSE(comm.appliedSettings().has_value());
    comm.setPortOpen(true);
    EXPECT_TRUE(comm.portOpen());
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &now), 0);
    EXPECT_EQ(::cfgetospeed(&now), B1200);
    const auto applied = comm.appliedSettings();
    ASSERT_TRUE(applied.has_value());
    EXPECT_EQ(applied->baud, 1200);
    EXPECT_EQ(applied->parity, 'N');
    EXPECT_EQ(applied->dataBits, 8);
    EXPECT_EQ(applied->stopBits, 1);
}

TEST_F(MSCommTest, MalformedSettingsFailTheOpenAndLeaveTheDeviceFree) {
    for (const char* text : {"1200,N,8", "1200,X,8,1", "fast,N,8,1", "1200,N,8,2", ""}) {
        PtyPair pty;
        MSComm comm(MapWithCom1(pty.slavePath()));
        comm.setSettings(text);  // accepted as text; the open is what fails
        EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }),
                  pty.slavePath() + ": invalid line settings \"" + text + "\"");
        EXPECT_FALSE(comm.portOpen());
        MSComm other(MapWithCom1(pty.slavePath()));
        EXPECT_NO_THROW(other.setPortOpen(true)) << "the failed open must not hold the device";
    }
}

TEST_F(MSCommTest, FailuresNameTheDeviceAndTheReason) {
    test::DeviceDir dir;
    const std::string missing = dir.file("ttyS3");
    MSComm comm(MapWithCom1(missing));
    EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }), missing + ": No such file or directory");
    EXPECT_FALSE(comm.portOpen());

    const std::string plain = dir.file("notatty");
    ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600));
    MSComm onFile(MapWithCom1(plain));
    EXPECT_EQ(ErrorOf([&] { onFile.setPortOpen(true); }), plain + ": not a serial device");
    EXPECT_FALSE(onFile.portOpen());
}

TEST_F(MSCommTest, ADeviceWithoutAccessIsPermissionDenied) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens every device; the reason shows only for an ordinary user";
    PtyPair pty;
    ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0), 0);
    MSComm comm(MapWithCom1(pty.slavePath()));
    EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }), pty.slavePath() + ": Permission denied");
}

// Each way another party can hold a device; every one of them must make the open fail "in use",
// also when run as root, and the device must open again once the holder lets go.
TEST_F(MSCommTest, OpenIsExclusive) {
    struct Holder {
        const char* name;
        bool throughLink;  // the holder names the device by a link in /tmp, the control by /dev/pts
    };
    for (const Holder& holder : {Holder{"another control", false}, Holder{"another control via a link", true},
                                 Holder{"open with TIOCEXCL", false}, Holder{"open with flock", false}}) {
        SCOPED_TRACE(holder.name);
        PtyPair pty;
        test::DeviceDir dir;
        const std::string link = dir.link("com1", pty.slavePath());
        std::unique_ptr<MSComm> control;
        int fd = -1;
        const std::string name(holder.name);
        if (name.starts_with("another control")) {
            control = std::make_unique<MSComm>(MapWithCom1(holder.throughLink ? link : pty.slavePath()));
            control->setPortOpen(true);
        } else {
            fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            if (name == "open with TIOCEXCL")
                ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
            else
                ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        }

        for (const bool ordinaryUser : {false, true}) {
            std::optional<test::WithoutCapability> user;
            if (ordinaryUser)
                user.emplace(CAP_SYS_ADMIN);  // the terminal's exclusive mode refuses the open itself
            for (const std::string& path : {pty.slavePath(), link}) {
                MSComm comm(MapWithCom1(path));
                EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }), path + ": in use") << ordinaryUser;
                EXPECT_FALSE(comm.portOpen());
            }
        }

        if (control) {
            control->setPortOpen(false);
        } else {
            ::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
        MSComm comm(MapWithCom1(link));
        EXPECT_NO_THROW(comm.setPortOpen(true));
    }
}

int ExclusiveFlag(int fd) {
    int flag = -1;
    ::ioctl(fd, TIOCGEXCL, &flag);
    return flag;
}

// A holder that closed without clearing the exclusive flag leaves it behind while someone keeps the
// terminal: here nobody has the device open but the pair's maker has its master. Root clears such
// a flag; an ordinary user, who cannot open the device at all, is told who left it and how to clear it.
TEST_F(MSCommTest, AnExclusiveFlagThatNobodyHoldsIsClearedOrNamed) {
    PtyPair pty(false);
    int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    {
        MSComm comm(MapWithCom1(pty.slavePath()));
        EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }), pty.slavePath() + ": in use") << "still held";
    }
    ::close(fd);  // as a killed program's descriptors are closed: the flag stays
    {
        test::WithoutCapability user(CAP_SYS_ADMIN);
        MSComm comm(MapWithCom1(pty.slavePath()));
        EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }),
                  pty.slavePath() +
                      ": left in exclusive mode by a program that ended; to clear it, restart the program "
                      "that made the device, or open it once with this program as root");
    }
    if (::geteuid() != 0)
        return;
    MSComm comm(MapWithCom1(pty.slavePath()));
    ASSERT_NO_THROW(comm.setPortOpen(true)) << "root clears the flag that nobody stands behind";
    comm.setPortOpen(false);
    test::WithoutCapability user(CAP_SYS_ADMIN);
    EXPECT_NO_THROW(comm.setPortOpen(true)) << "the flag is gone for everyone";
}

// A run that opened the device through a link, killed while a pair's maker keeps both ends open
// (as socat does): the flag stays, with the run's lock file naming a process that has ended. Every
// later open takes it for stale and clears it, root directly and an ordinary user through the
// holder's own descriptor; a run that is still alive keeps the device.
TEST_F(MSCommTest, TheExclusiveFlagOfAKilledRunIsCleared) {
    struct Case {
        const char* name;
        bool killed;
        bool ordinaryUser;
    };
    for (const Case& c : {Case{"killed, root", true, false}, Case{"killed, ordinary user", true, true},
                          Case{"alive, root", false, false}, Case{"alive, ordinary user", false, true}}) {
        SCOPED_TRACE(c.name);
        PtyPair pty;  // holds the slave, as socat does
        test::DeviceDir dir;
        const std::string link = dir.link("com1", pty.slavePath());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t run = ::fork();
        ASSERT_GE(run, 0);
        if (run == 0) {
            ::close(ready[0]);
            MSComm held(MapWithCom1(link));
            try {
                held.setPortOpen(true);
            } catch (const CommError&) {
                ::_exit(1);
            }
            const char one = '1';
            if (::write(ready[1], &one, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the run opened its port";
        ::close(ready[0]);
        if (c.killed) {
            ::kill(run, SIGKILL);
            ::waitpid(run, nullptr, 0);
        }
        EXPECT_EQ(ExclusiveFlag(pty.slaveFd()), 1) << "the run's flag";

        {
            std::optional<test::WithoutCapability> user;
            if (c.ordinaryUser)
                user.emplace(CAP_SYS_ADMIN);
            MSComm comm(MapWithCom1(link));
            if (c.killed) {
                EXPECT_NO_THROW(comm.setPortOpen(true));
                EXPECT_TRUE(comm.portOpen());
            } else {
                EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }), link + ": in use");
            }
        }
        if (!c.killed) {
            ::kill(run, SIGTERM);
            ::waitpid(run, nullptr, 0);
        }
    }
}

TEST_F(MSCommTest, TheSameControlOpensAgainAfterClosing) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    for (int i = 0; i < 3; ++i) {
        ASSERT_NO_THROW(comm.setPortOpen(true)) << "round " << i;
        comm.setPortOpen(false);
        EXPECT_FALSE(comm.portOpen());
    }
    EXPECT_NO_THROW(comm.setPortOpen(false)) << "closing a closed port is harmless";
}

TEST_F(MSCommTest, PortNumberAndOpenAreRefusedWhileOpen) {
    PtyPair pty;
    ComMap map = MapWithCom1(pty.slavePath());
    map.devices[1] = "/dev/null";
    MSComm comm(map);
    EXPECT_NE(ErrorOf([&] { comm.setCommPort(5); }), "");
    EXPECT_NE(ErrorOf([&] { comm.setCommPort(0); }), "");
    EXPECT_EQ(comm.commPort(), 1);
    comm.setCommPort(2);
    EXPECT_EQ(comm.devicePath(), "/dev/null");
    comm.setCommPort(1);
    comm.setPortOpen(true);
    EXPECT_EQ(ErrorOf([&] { comm.setCommPort(2); }), pty.slavePath() + ": port already open");
    EXPECT_EQ(comm.commPort(), 1);
    EXPECT_EQ(ErrorOf([&] { comm.setPortOpen(true); }), pty.slavePath() + ": port already open");
    EXPECT_TRUE(comm.portOpen());
}

TEST_F(MSCommTest, OnCommIsRaisedOncePerByteAndInputTakesInputLen) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    int events = 0;
    comm.onComm = [&] { ++events; };
    comm.setPortOpen(true);
    std::string sent;
    for (int i = 0; i < 4; ++i)
        sent += AllBytes();
    ASSERT_TRUE(pty.writeAll(sent));
    ASSERT_TRUE(PumpUntil([&] { return events >= static_cast<int>(sent.size()); }));
    PumpFor(50ms);
    EXPECT_EQ(events, static_cast<int>(sent.size()));
    EXPECT_EQ(comm.inBufferCount(), static_cast<std::int64_t>(sent.size()));

    comm.setInputLen(1);
    EXPECT_EQ(comm.input(), std::string(1, '\0'));
    EXPECT_EQ(comm.input(), std::string(1, '\x01'));
    comm.setInputLen(3);
    EXPECT_EQ(comm.input(), "\x02\x03\x04");
    // The poll's form of Input appends what Input would return.
    std::string appended = "kept";
    comm.appendInput(appended);
    comm.setInputLen(1);
    comm.appendInput(appended);
    EXPECT_EQ(appended, "kept" + sent.substr(5, 4));
    comm.setInputLen(0);  // everything waiting, as the classic control does
    EXPECT_EQ(comm.input(), sent.substr(9));
    EXPECT_EQ(comm.inBufferCount(), 0);
    EXPECT_EQ(comm.input(), "");
    comm.appendInput(appended);
    EXPECT_EQ(appended, "kept" + sent.substr(5, 4)) << "nothing waiting, nothing appended";
}

TEST_F(MSCommTest, OnCommIsNeverReentered) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    int depth = 0;
    int deepest = 0;
    int events = 0;
    // A handler that runs the event loop inside itself, as a message box would.
    comm.onComm = [&] {
        ++depth;
        deepest = std::max(deepest, depth);
        ++events;
        if (events % 7 == 0)
            QCoreApplication::processEvents();
        --depth;
    };
    comm.setPortOpen(true);
    const std::string sent(2000, 'x');
    ASSERT_TRUE(pty.writeAll(sent));
    ASSERT_TRUE(PumpUntil([&] { return events >= 2000; }));
    PumpFor(50ms);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(events, 2000) << "an event turned away inside the handler is raised later, not lost";
}

std::string ReadAtMaster(const PtyPair& pty, std::size_t count) {
    std::string got;
    PumpUntil([&] {
        got += pty.readMaster(count - got.size(), 1ms);
        return got.size() >= count;
    });
    return got;
}

TEST_F(MSCommTest, OutputReachesTheLineByteForByte) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    comm.setSettings("19200,N,8,1");
    comm.setPortOpen(true);
    const std::string stream = AllBytes();
    ASSERT_EQ(comm.output(stream), OutputResult::Written);
    EXPECT_EQ(ReadAtMaster(pty, stream.size()), stream);
    EXPECT_EQ(pty.readMasterAvailable(20ms), "");
}

// At 1200,N,8,1 a second of line time is 120 characters. A text that would take what the port
// still holds past that is refused whole; an idle line takes any text.
TEST_F(MSCommTest, OutputBeyondASecondOfLineTimeIsRefusedWhole) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    comm.setPortOpen(true);
    const std::string first(100, 'a');
    const std::string refused(30, 'b');
    const std::string fits(20, 'c');
    ASSERT_EQ(comm.output(first), OutputResult::Written);
    EXPECT_EQ(comm.output(refused), OutputResult::Skipped);
    EXPECT_EQ(comm.output(fits), OutputResult::Written);
    EXPECT_EQ(comm.output("d"), OutputResult::Skipped);
    EXPECT_EQ(ReadAtMaster(pty, 120), first + fits);
    EXPECT_EQ(pty.readMasterAvailable(20ms), "") << "nothing of a refused text goes out";

    const std::string large(500, 'e');
    ASSERT_TRUE(PumpUntil([&] { return comm.output(large) == OutputResult::Written; }));
    EXPECT_EQ(ReadAtMaster(pty, large.size()), large);
}

// A second at 300,N,8,1 is only 30 characters, less than many a stream: the bound is 64 then, about
// 2 s of line time, so that a whole stream still goes out behind a short remainder.
TEST_F(MSCommTest, OnASlowLineTheBoundIs64Characters) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    comm.setSettings("300,N,8,1");
    comm.setPortOpen(true);
    ASSERT_EQ(comm.output(std::string(50, 'a')), OutputResult::Written);
    EXPECT_EQ(comm.output(std::string(15, 'b')), OutputResult::Skipped);
    EXPECT_EQ(comm.output(std::string(14, 'c')), OutputResult::Written);
    EXPECT_EQ(ReadAtMaster(pty, 64), std::string(50, 'a') + std::string(14, 'c'));
}

// What the port holds and has not put on the line is dropped, so that a close does not wait for it.
TEST_F(MSCommTest, DiscardOutputDropsWhatIsNotOnTheLineYet) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    comm.setPortOpen(true);
    ASSERT_EQ(comm.output(std::string(100, 'a')), OutputResult::Written);
    ASSERT_GT(comm.pendingOutput(), 0);
    comm.discardOutput();
    EXPECT_EQ(comm.pendingOutput(), 0);
    PumpFor(50ms);
    EXPECT_EQ(pty.readMasterAvailable(20ms), "");
    ASSERT_EQ(comm.output("after"), OutputResult::Written);
    EXPECT_EQ(ReadAtMaster(pty, 5), "after");
}

TEST_F(MSCommTest, OutputOnAClosedPortThrows) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    EXPECT_EQ(ErrorOf([&] { comm.output("x"); }), pty.slavePath() + ": port not open");
}

TEST_F(MSCommTest, ALostDeviceIsReportedOnceAndLaterCallsFailCleanly) {
    PtyPair pty;
    MSComm comm(MapWithCom1(pty.slavePath()));
    int lost = 0;
    std::string reason;
    comm.onPortLost = [&](const std::string& why) {
        ++lost;
        reason = why;
        EXPECT_FALSE(comm.portOpen()) << "the control is closed by the time it reports";
    };
    comm.setPortOpen(true);
    // Bytes the control took before the loss stay readable; the kernel drops whatever the far
    // end wrote but the slave had not read yet when it hung up, so wait for them to be taken.
    const std::string before("ab\0c", 4);
    ASSERT_TRUE(pty.writeAll(before));
    ASSERT_TRUE(PumpUntil([&] { return comm.inBufferCount() == 4; }));
    pty.closeMaster();
    ASSERT_TRUE(PumpUntil([&] { return lost > 0; }, 5s));
    PumpFor(100ms);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(comm.portOpen());
    EXPECT_EQ(ErrorOf([&] { comm.output("x"); }), pty.slavePath() + ": port not open");
    EXPECT_EQ(comm.inBufferCount(), 4);
    comm.setInputLen(0);
    EXPECT_EQ(comm.input(), before);
    EXPECT_EQ(comm.inBufferCount(), 0);
    EXPECT_EQ(comm.input(), "");
    EXPECT_NO_THROW(comm.setPortOpen(false));
    EXPECT_NE(ErrorOf([&] { comm.setPortOpen(true); }), "");
    EXPECT_EQ(lost, 1);
}

}  // namespace
}  // namespace quelt
