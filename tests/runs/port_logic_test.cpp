// The window's port logic on a real control over real ptys: line settings, probes with their port
// texts, the start-up probe order, and the one-character receive poll, also driven by OnComm alone.

#include "core/port_logic.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <QTimer>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "serial/comm_error.h"
#include "serial/mscomm.h"
#include "tests/serial/device_dir.h"
#include "tests/serial/pty_pair.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::PtyPair;
using test::PumpUntil;

// The record as start-up leaves it before the first probe.
FormState StartedForm() {
    FormState form;
    form.baud = "1200";
    form.parity = "N";
    form.databits = "8";
    return form;
}

class PortLogicTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
};

TEST_F(PortLogicTest, LineSettingItemsStoreTheirValueAndNothingElse) {
    for (const auto& item : kLineSettingItems) {
        FormState form = StartedForm();
        form.ComSettings = "1200,N,8,1";
        form.lbl_Details = "1200,N,8,1";
        SelectLineSetting(form, item.field, item.value);
        SelectLineSetting(form, item.field, item.value);  // a second choice changes nothing more
        const std::string expected[3] = {
            item.field == LineField::Baud ? std::string(item.value) : "1200",
            item.field == LineField::Parity ? std::string(item.value) : "N",
            item.field == LineField::Databits ? std::string(item.value) : "8",
        };
        EXPECT_EQ(form.baud, expected[0]) << item.objectName;
        EXPECT_EQ(form.parity, expected[1]) << item.objectName;
        EXPECT_EQ(form.databits, expected[2]) << item.objectName;
        EXPECT_EQ(form.ComSettings, "1200,N,8,1") << item.objectName << ": only the next open rebuilds it";
        EXPECT_EQ(form.lbl_Details, "1200,N,8,1") << item.objectName;
    }
}

TEST_F(PortLogicTest, OpenPortStoresTheSettingsItHandsOver) {
    PtyPair pty;
    ComMap map;
    map.devices[0] = pty.slavePath();
    MSComm comm(map);
    FormState form = StartedForm();
    SelectLineSetting(form, LineField::Baud, "300");
    SelectLineSetting(form, LineField::Databits, "7");
    OpenPort(form, comm);
    EXPECT_EQ(form.ComSettings, "300,N,7,1");
    EXPECT_EQ(comm.settings(), "300,N,7,1");
    EXPECT_TRUE(comm.portOpen());
    ClosePort(comm);
    EXPECT_FALSE(comm.portOpen());
    EXPECT_NO_THROW(ClosePort(comm)) << "ClosePort does not ask whether the port is open";
}

TEST_F(PortLogicTest, OpenPortFailureReachesTheCallerWithComSettingsStored) {
    test::DeviceDir dir;
    ComMap map;
    map.devices[0] = dir.file("ttyS0");
    MSComm comm(map);
    FormState form = StartedForm();
    form.baud = "19200";
    EXPECT_THROW(OpenPort(form, comm), CommError);
    EXPECT_EQ(form.ComSettings, "19200,N,8,1");
}

// How each COM number of a probe table is backed.
enum class Backing { FreePty, Missing, HeldPty };

struct Bench {
    test::DeviceDir dir;
    std::array<std::unique_ptr<PtyPair>, 4> ptys;
    std::array<std::unique_ptr<MSComm>, 4> holders;  // other controls that hold a port open
    ComMap map;

    explicit Bench(const std::array<Backing, 4>& backing) {
        for (int i = 0; i < 4; ++i) {
            if (backing[i] == Backing::Missing) {
                map.devices[i] = dir.file("ttyS" + std::to_string(i));
                continue;
            }
            ptys[i] = std::make_unique<PtyPair>();
            map.devices[i] = ptys[i]->slavePath();
            if (backing[i] == Backing::HeldPty) {
                ComMap one;
                one.devices[0] = map.devices[i];
                holders[i] = std::make_unique<MSComm>(one);
                holders[i]->setPortOpen(true);
            }
        }
    }
    // True when a fresh control can open COM n, i.e. the probe left it closed.
    bool freeToOpen(int n) const {
        ComMap one;
        one.devices[0] = map.devices[n - 1];
        MSComm other(one);
        try {
            other.setPortOpen(true);
        } catch (const CommError&) {
            return false;
        }
        return true;
    }
};

TEST_F(PortLogicTest, ProbeOfAFreePortShowsItAndLeavesItClosed) {
    Bench bench({Backing::Missing, Backing::Missing, Backing::FreePty, Backing::Missing});
    MSComm comm(bench.map);
    FormState form = StartedForm();
    SelectPort(form, comm, 3);
    EXPECT_EQ(form.lbl_Com, "COM 3");
    EXPECT_TRUE(form.portAvailable[2]);
    EXPECT_EQ(comm.commPort(), 3);
    EXPECT_FALSE(comm.portOpen());
    EXPECT_EQ(form.ComSettings, "1200,N,8,1");
    EXPECT_TRUE(bench.freeToOpen(3));
    EXPECT_EQ(form.portAvailable, (std::array<bool, 4>{true, true, true, true}));
}

TEST_F(PortLogicTest, ProbeOfAMissingOrHeldPortDisablesItForGood) {
    for (const Backing backing : {Backing::Missing, Backing::HeldPty}) {
        SCOPED_TRACE(backing == Backing::Missing ? "missing" : "held by another control");
        Bench bench({Backing::FreePty, backing, Backing::FreePty, Backing::FreePty});
        MSComm comm(bench.map);
        FormState form = StartedForm();
        SelectPort(form, comm, 2);
        EXPECT_EQ(form.lbl_Com, "Port 2 Not Available");
        EXPECT_EQ(form.portAvailable, (std::array<bool, 4>{true, false, true, true}));
        EXPECT_EQ(comm.commPort(), 2);
        EXPECT_FALSE(comm.portOpen());

        // The port becomes usable: a new probe shows it, but nothing enables the item again.
        if (backing == Backing::HeldPty)
            bench.holders[1]->setPortOpen(false);
        else
            bench.dir.link("ttyS1", bench.ptys[0]->slavePath());  // the missing path now exists
        SelectPort(form, comm, 2);
        EXPECT_EQ(form.lbl_Com, "COM 2");
        EXPECT_FALSE(form.portAvailable[1]);
    }
}

TEST_F(PortLogicTest, StartUpOrderEndsOnPort1) {
    struct Row {
        std::array<Backing, 4> backing;
        const char* label;
        std::array<bool, 4> enabled;
    };
    const Row rows[] = {
        {{Backing::HeldPty, Backing::FreePty, Backing::Missing, Backing::FreePty},
         "Port 1 Not Available",
         {false, true, false, true}},
        {{Backing::FreePty, Backing::Missing, Backing::HeldPty, Backing::Missing},
         "COM 1",
         {true, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Bench bench(row.backing);
        MSComm comm(bench.map);
        FormState form = StartedForm();
        for (std::int16_t n : {4, 3, 2, 1})
            SelectPort(form, comm, n);
        EXPECT_EQ(comm.commPort(), 1);
        EXPECT_EQ(form.lbl_Com, row.label);
        EXPECT_EQ(form.portAvailable, row.enabled);
        EXPECT_FALSE(comm.portOpen());
        for (int n = 1; n <= 4; ++n) {
            if (row.backing[n - 1] == Backing::FreePty) {
                EXPECT_TRUE(bench.freeToOpen(n)) << "COM " << n << " left open by its probe";
            }
        }
    }
}

// A control whose close fails once: the probe must still end with the port closed.
class CloseFailsOnce : public CommControl {
public:
    void setCommPort(std::int16_t n) override { port_ = n; }
    std::int16_t commPort() const override { return port_; }
    void setSettings(const std::string&) override {}
    void setPortOpen(bool open) override {
        if (!open && open_ && !failed_) {
            failed_ = true;
            throw CommError("/dev/fake", "close failed");
        }
        open_ = open;
    }
    bool portOpen() const override { return open_; }
    void setInputLen(std::int16_t) override {}
    std::int64_t inBufferCount() const override { return 0; }
    std::string input() override { return {}; }
    OutputResult output(std::string_view) override { return OutputResult::Written; }
    std::string devicePath() const override { return "/dev/fake"; }

private:
    std::int16_t port_ = 1;
    bool open_ = false;
    bool failed_ = false;
};

TEST_F(PortLogicTest, AProbeThatFailsAfterOpeningLeavesThePortClosed) {
    CloseFailsOnce comm;
    FormState form = StartedForm();
    SelectPort(form, comm, 4);
    EXPECT_EQ(form.lbl_Com, "Port 4 Not Available");
    EXPECT_FALSE(form.portAvailable[3]);
    EXPECT_FALSE(comm.portOpen());
}

TEST_F(PortLogicTest, ReceivePollMovesOneCharacterPerCallInOrder) {
    PtyPair pty;
    ComMap map;
    map.devices[0] = pty.slavePath();
    MSComm comm(map);
    FormState form = StartedForm();
    form.stream = "old";
    ReceivePoll(form, comm);  // closed, nothing waiting
    EXPECT_EQ(form.stream, "old");
    OpenPort(form, comm);
    ReceivePoll(form, comm);
    EXPECT_EQ(form.stream, "old") << "nothing waiting leaves stream as it is";

    const std::string sent("A\0\xFF\r\n\x80z", 7);
    ASSERT_TRUE(pty.writeAll(sent));
    ASSERT_TRUE(PumpUntil([&] { return comm.inBufferCount() == 7; }));
    for (std::size_t i = 1; i <= sent.size(); ++i) {
        ReceivePoll(form, comm);
        EXPECT_EQ(form.stream, "old" + sent.substr(0, i)) << "after poll " << i;
        EXPECT_EQ(comm.inBufferCount(), static_cast<std::int64_t>(sent.size() - i));
    }
    ReceivePoll(form, comm);
    EXPECT_EQ(form.stream, "old" + sent);
}

// The whole megabyte reaches stream through OnComm alone: no tick, no timer.
TEST_F(PortLogicTest, OneMebibyteArrivesCompleteThroughTheEventDrivenPoll) {
    constexpr std::size_t kSize = 1 << 20;
    std::string sent(kSize, '\0');
    std::mt19937 random(12345);
    for (char& c : sent)
        c = static_cast<char>(random() & 0xFF);

    PtyPair pty;
    ComMap map;
    map.devices[0] = pty.slavePath();
    MSComm comm(map);
    FormState form = StartedForm();
    form.baud = "19200";
    OpenPort(form, comm);
    std::optional<std::size_t> takenWhenOtherWorkRan;
    comm.onComm = [&] {
        if (form.stream.empty())
            QTimer::singleShot(0, [&] { takenWhenOtherWorkRan = form.stream.size(); });
        ReceivePoll(form, comm);
    };

    bool written = false;
    std::thread writer([&] { written = pty.writeAll(sent); });
    const bool complete = PumpUntil([&] { return form.stream.size() >= kSize; }, 60s);
    writer.join();
    ASSERT_TRUE(written);
    EXPECT_TRUE(complete);
    const std::size_t lost = kSize - std::min(kSize, form.stream.size());
    std::printf("received %zu of %zu bytes, %zu lost\n", form.stream.size(), kSize, lost);
    RecordProperty("bytes_lost", static_cast<int>(lost));
    EXPECT_EQ(lost, 0u);
    EXPECT_TRUE(form.stream == sent) << "bytes reordered or changed";
    EXPECT_EQ(comm.inBufferCount(), 0);
    ASSERT_TRUE(takenWhenOtherWorkRan.has_value());
    EXPECT_LT(*takenWhenOtherWorkRan, kSize) << "the flood kept other work from running";
}

}  // namespace
}  // namespace quelt
