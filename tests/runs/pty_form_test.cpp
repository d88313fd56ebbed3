// The handlers over the real serial control and a pseudo-terminal: what the far end writes lands in
// the log, what the form sends reaches the far end, and a device that goes away ends the run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "core/form.h"
#include "encoding/formats.h"
#include "serial/mscomm.h"
#include "tests/log/temp_dir.h"
#include "tests/serial/pty_pair.h"
#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;

using test::App;

class PtyForm : public ::testing::Test {
protected:
    PtyForm() {
        App();
        ComMap map;
        map.devices = {pty.slavePath(), "/nonexistent/quelt-com2", "/nonexistent/quelt-com3",
                       "/nonexistent/quelt-com4"};
        comm = std::make_unique<MSComm>(map);
        form = std::make_unique<Form1>(
            *comm, [this] { return now; }, dir.path());
        form->Form_Load();
        form->Timer1_Timer();
    }
    ~PtyForm() override { form->Form_Unload(); }

    // Runs the event loop and the tick, as the window would, until `done` or a generous deadline.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            form->Timer1_Timer();
        }
        return true;
    }

    test::PtyPair pty;
    TempDir dir;
    LocalTime now{2024, 3, 7, 9, 5, 3};
    std::unique_ptr<MSComm> comm;
    std::unique_ptr<Form1> form;
};

TEST_F(PtyForm, ReceiveRunWritesTheWorkedExampleBlock) {
    ASSERT_EQ(form->state.lbl_Com, "COM 1");
    form->cmd_Receive_Click();
    ASSERT_TRUE(form->state.receiving()) << form->state.error;
    ASSERT_TRUE(
        pty.writeAll("\x02"
                     "123\r"));
    ASSERT_TRUE(pumpUntil([&] { return form->state.lbl_Decimal_Stream == "(2) (49) (50) (51) (13) "; }));
    now = {2024, 3, 7, 9, 6, 10};
    form->cmd_Close_Click();
    const std::string file = ReadFile(dir / "logfile.txt");
    EXPECT_EQ(file.size(), 425u);
    EXPECT_EQ(file.substr(0, 72),
              "\r\n\r\nData retrieved on:  03/07/2024 09:05:03 AM\r\nCOM 1     1200,N,8,1\r\n\r\n");
    EXPECT_NE(file.find("\r\n\x02"
                        "123\r\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("<STX> 123<CR> \r\n"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 21), "Closed  09:06:10 AM\r\n");
}

TEST_F(PtyForm, SendRunReachesTheFarEnd) {
    form->Stream_Click(2);  // SMA
    form->cmd_Send_Click();
    ASSERT_TRUE(form->state.sending()) << form->state.error;
    const std::string one = ComposeStream(2, "123456", "", "");
    std::string got;
    for (int i = 0; i < 3; ++i) {
        form->Timer1_Timer();
        ASSERT_TRUE(pumpUntil([&] {
            got += pty.readMasterAvailable(1ms);
            return got.size() >= (i + 1) * one.size();
        })) << got.size()
            << " err=" << form->state.error << " skipped=" << form->state.skippedStreams
            << " sending=" << form->state.sending() << " open=" << comm->portOpen();
    }
    EXPECT_EQ(got, one + one + one);
    form->cmd_Close_Click();
    form->Timer1_Timer();
    QCoreApplication::processEvents();
    EXPECT_EQ(pty.readMasterAvailable(100ms), "");
}

TEST_F(PtyForm, MissingAndHeldDevicesUndoTheCommand) {
    // The missing devices failed their start-up probes.
    EXPECT_FALSE(form->state.enabled.Port[1]);
    EXPECT_FALSE(form->state.enabled.Port[3]);
    ASSERT_EQ(form->state.lbl_Com, "COM 1");

    // Another program holds the device.
    const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    form->cmd_Receive_Click();
    ::close(other);
    EXPECT_FALSE(form->state.receiving());
    EXPECT_FALSE(comm->portOpen());
    EXPECT_TRUE(form->state.enabled.cmd_Receive);
    EXPECT_EQ(form->state.error, "Cannot open COM 1 (" + pty.slavePath() + "): in use");
    EXPECT_FALSE(std::filesystem::exists(dir / "logfile.txt"));
}

TEST(PtyFormMissing, SendOnAMissingPort1IsUndone) {
    // A machine without COM 1: start-up leaves port 1 chosen though its probe failed.
    App();
    TempDir dir;
    ComMap map;
    map.devices = {"/nonexistent/quelt-com1", "/nonexistent/quelt-com2", "/nonexistent/quelt-com3",
                   "/nonexistent/quelt-com4"};
    MSComm comm(map);
    Form1 form(
        comm, [] { return LocalTime{}; }, dir.path());
    form.Form_Load();
    ASSERT_EQ(form.state.lbl_Com, "Port 1 Not Available");
    for (bool receive : {false, true}) {
        form.state.error.clear();
        receive ? form.cmd_Receive_Click() : form.cmd_Send_Click();
        EXPECT_FALSE(form.state.sending() || form.state.receiving());
        EXPECT_TRUE(form.state.enabled.cmd_Send && form.state.enabled.cmd_Receive &&
                    !form.state.enabled.cmd_Close);
        EXPECT_EQ(form.state.error, "Cannot open COM 1 (/nonexistent/quelt-com1): No such file or directory");
        form.Timer1_Timer();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "logfile.txt"));
}

TEST_F(PtyForm, DeviceGoneMidRunEndsItWithTheTrailerComplete) {
    form->cmd_Receive_Click();
    ASSERT_TRUE(form->state.receiving()) << form->state.error;
    ASSERT_TRUE(pty.writeAll("XYZ"));
    ASSERT_TRUE(pumpUntil([&] { return form->state.stream == "XYZ"; }));
    pty.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return !form->state.receiving(); }));
    EXPECT_FALSE(comm->portOpen());
    EXPECT_EQ(form->state.error.rfind("COM 1 (" + pty.slavePath() + ") was lost: ", 0), 0u)
        << form->state.error;
    const std::string file = ReadFile(dir / "logfile.txt");
    EXPECT_NE(file.find("\r\nXYZ\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\n(88) (89) (90) \r\n"), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 21), "Closed  09:05:03 AM\r\n");
}

}  // namespace
}  // namespace quelt
