// What the window does where a run cannot go on as planned: bad texts, ports and logs that fail.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "encoding/views.h"
#include "tests/core/form_fixture.h"

namespace quelt {
namespace {

using testing::BlockText;
using testing::ExpectIdleUnlocked;
using testing::FormTest;
using testing::WriteFile;

class Decisions : public FormTest {};

TEST_F(Decisions, IntervalTextsInAndOutOfRange) {
    loaded();
    const struct {
        const char* text;
        int interval;  // what the timer runs at afterwards
        bool valid;
    } cases[] = {
        {"2", 2000, true},    {"1.5", 1500, true},    {"32.767", 32767, true},
        {"0.001", 1, true},   {"0.0015", 2, true},    {"abc", 2, false},
        {"", 2, false},       {"-1", 2, false},       {"0", 2, false},
        {"0.0005", 2, false}, {"32.768", 2, false},   {"99999999999999999999", 2, false},
        {" .5 ", 500, true},  {"0.0004", 500, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        s().txt_Time = c.text;
        form->Timer1_Timer();
        EXPECT_EQ(s().Timer1_Interval, c.interval);
        EXPECT_EQ(s().txt_Time_valid, c.valid);
    }
}

TEST_F(Decisions, StartUpIntervalIsRead32BitWideAndFallsBackTo500) {
    make();
    s().txt_Time = "40";
    form->Form_Load();
    EXPECT_EQ(s().Timer1_Interval, 40000);
    EXPECT_TRUE(s().txt_Time_valid);

    testing::FakeComm other;
    Form1 bad(
        other, [this] { return clock.now; }, dir.path());
    bad.state.txt_Time = "soon";
    bad.Form_Load();
    EXPECT_EQ(bad.state.Timer1_Interval, 500);
    EXPECT_FALSE(bad.state.txt_Time_valid);
}

TEST_F(Decisions, BadStepTextKeepsTheLastGoodStep) {
    loaded();
    s().weightOption = WeightMode::Spaces;
    s().txt_Inc_Amount = "x";  // no good step yet: the field's design step 1
    form->cmd_Send_Click();
    form->Timer1_Timer();
    EXPECT_EQ(s().StreamWeight, "     1");
    EXPECT_EQ(s().Inc_Amount, 1);
    EXPECT_FALSE(s().txt_Inc_Amount_valid);
    s().txt_Inc_Amount = "5";
    form->Timer1_Timer();
    EXPECT_EQ(s().StreamWeight, "     6");
    EXPECT_TRUE(s().txt_Inc_Amount_valid);
    for (const char* bad : {"", "five", "2147483648", "1,5"}) {
        SCOPED_TRACE(bad);
        const int before = s().Inc_Weight;
        s().txt_Inc_Amount = bad;
        form->Timer1_Timer();
        EXPECT_EQ(s().Inc_Weight, before + 5);
        EXPECT_EQ(s().Inc_Amount, 5);
        EXPECT_FALSE(s().txt_Inc_Amount_valid);
    }
    EXPECT_EQ(comm.outputs.size(), 6u);
}

TEST_F(Decisions, SendOrReceiveOnAPortThatWillNotOpenIsUndone) {
    loaded();
    comm.openFailure[1] = "Permission denied";
    s().stream = "previous";
    for (bool receive : {false, true}) {
        SCOPED_TRACE(receive ? "Receive" : "Send");
        s().error.clear();
        receive ? form->cmd_Receive_Click() : form->cmd_Send_Click();
        ExpectIdleUnlocked(s(), comm);
        EXPECT_EQ(s().error, "Cannot open COM 1 (/dev/ttyS0): Permission denied");
        EXPECT_EQ(s().stream, "previous");
        form->Timer1_Timer();
        EXPECT_TRUE(comm.outputs.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(logPath())) << "no log block without a port";
    EXPECT_EQ(s().FileName, "");
}

TEST_F(Decisions, LogThatCannotBeOpenedUndoesReceiveAndClosesThePort) {
    WriteFile(dir / "file", "x");
    ASSERT_EQ(mkdir((dir / "adir").c_str(), 0755), 0);
    const struct {
        std::string logDir;
        std::string name;
        std::string reason;
    } cases[] = {
        {dir / "file/sub", "logfile.txt", "Not a directory"},  // unwritable for root too
        {dir.path(), "adir", "Is a directory"},
        {dir.path(), "missing/x.txt", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeIn(c.logDir);
        form->Form_Load();
        form->Timer1_Timer();
        s().txtFileName = c.name;
        s().stream = "previous";
        const std::size_t opens = comm.opens.size();
        form->cmd_Receive_Click();
        ExpectIdleUnlocked(s(), comm);
        EXPECT_EQ(comm.opens.size(), opens + 1) << "the port was opened, then closed again";
        EXPECT_EQ(s().error, "Cannot open the receive log " + c.logDir + "/" + c.name + ": " + c.reason);
        EXPECT_EQ(s().stream, "previous");
        EXPECT_EQ(s().FileName, "");
    }
}

TEST_F(Decisions, HeaderThatCannotBeWrittenUndoesReceive) {
    testing::FillingDisk disk{0};
    ReceiveLogOptions options;
    options.write = disk.fn();
    make(runOpener(options));
    form->Form_Load();
    form->Timer1_Timer();
    s().stream = "previous";
    form->cmd_Receive_Click();
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "Cannot write the receive log " + logPath() + ": No space left on device");
    EXPECT_EQ(s().stream, "previous");
}

TEST_F(Decisions, TrailerThatCannotBeWrittenStillEndsTheRunAndKeepsTheText) {
    for (bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "unload" : "Close Port");
        std::filesystem::remove(logPath());
        testing::FillingDisk disk{97 + 4};  // the header, the first trailer line and the stream
        ReceiveLogOptions options;
        options.write = disk.fn();
        make(runOpener(options));
        form->Form_Load();
        form->Timer1_Timer();
        form->cmd_Receive_Click();
        comm.arrive("data");
        tickUntilDrained();
        unload ? form->Form_Unload() : form->cmd_Close_Click();
        EXPECT_FALSE(comm.portOpen());
        EXPECT_FALSE(s().LogFileOpen);
        EXPECT_EQ(s().error,
                  "The receive log block in " + logPath() +
                      " is incomplete: No space left on device; the file holds all 4 received bytes, but "
                      "not the whole block");
        EXPECT_EQ(s().loggedStreamBytes, 4u);
        EXPECT_EQ(s().stream, "data");
        EXPECT_EQ(s().txt_Stream, "data");
        EXPECT_EQ(
            logText(),
            BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "", "", "", "").substr(0, 97) + "data")
            << "only the header, the first trailer line and the stream reached the file";
        if (!unload)
            ExpectIdleUnlocked(s(), comm);
    }
}

TEST_F(Decisions, PortLostWhileReceivingEndsTheRunWithEverythingReceived) {
    loaded();
    form->cmd_Receive_Click();
    comm.arrive("AB");
    form->Timer1_Timer();
    form->Timer1_Timer();
    comm.arrive("C\r");  // in the control, not yet taken
    comm.loseDevice("device removed");
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "COM 1 (/dev/ttyS0) was lost: device removed");
    EXPECT_EQ(s().stream, "ABC\r");
    EXPECT_EQ(s().txt_Stream, "ABC\r");
    EXPECT_EQ(logText(), BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "ABC\r", "ABC<CR> ",
                                   "(65) (66) (67) (13) ", "09:05:03 AM"));
    form->Timer1_Timer();
    EXPECT_EQ(s().Timer1_Interval, 500);
    EXPECT_EQ(s().error, "COM 1 (/dev/ttyS0) was lost: device removed");
}

TEST_F(Decisions, PollFailingInTheTickEndsTheRunLikeALostPort) {
    loaded();
    form->cmd_Receive_Click();
    comm.arrive("Q");
    form->Timer1_Timer();
    comm.inputFailure = "Input/output error";
    comm.arrive("R");
    EXPECT_NO_THROW(form->Timer1_Timer());
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "COM 1 (/dev/ttyS0) was lost: Input/output error");
    EXPECT_EQ(s().stream, "QR");
    EXPECT_NE(logText().find("QR\r\n"), std::string::npos);
    EXPECT_NE(logText().find("Closed  09:05:03 AM\r\n"), std::string::npos);
}

TEST_F(Decisions, PortLostWhileSendingEndsTheRun) {
    loaded();
    form->cmd_Send_Click();
    form->Timer1_Timer();
    comm.outputFailure = "Input/output error";
    EXPECT_NO_THROW(form->Timer1_Timer());
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "COM 1 (/dev/ttyS0) was lost: Input/output error");
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(logPath()));

    s().error.clear();
    form->cmd_Send_Click();
    comm.loseDevice("unplugged");
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "COM 1 (/dev/ttyS0) was lost: unplugged");
}

TEST_F(Decisions, ClosePortThatFailsStillReturnsToIdle) {
    loaded();
    form->cmd_Send_Click();
    comm.closeFailure = "Input/output error";
    form->cmd_Close_Click();
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "Cannot close COM 1 (/dev/ttyS0): Input/output error");
}

// A run from the command line has no COM number of the user's: its messages name the line as the
// command line gave it, and the log block keeps its COM line as the format has it.
TEST_F(Decisions, ALineNamedOnTheCommandLineIsNamedSoInEveryMessage) {
    make();
    form->setLineName("tcp:10.0.0.5:4001");
    form->Form_Load();
    form->Timer1_Timer();
    comm.openFailure[1] = "connection refused";
    form->cmd_Send_Click();
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "Cannot open tcp:10.0.0.5:4001: connection refused");
    comm.openFailure.clear();

    s().error.clear();
    form->cmd_Receive_Click();
    comm.arrive("AB");
    comm.loseDevice("the far end closed the connection");
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "tcp:10.0.0.5:4001 was lost: the far end closed the connection");
    EXPECT_EQ(logText(), BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "AB", "AB", "(65) (66) ",
                                   "09:05:03 AM"));

    s().error.clear();
    form->cmd_Send_Click();
    comm.closeFailure = "Input/output error";
    form->cmd_Close_Click();
    EXPECT_EQ(s().error, "Cannot close tcp:10.0.0.5:4001: Input/output error");
}

}  // namespace
}  // namespace quelt
