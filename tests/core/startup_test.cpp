// Start-up, the locks of each mode, and the closing of the window.

#include <gtest/gtest.h>

#include "tests/core/form_fixture.h"

namespace quelt {
namespace {

using testing::FormTest;

class StartUp : public FormTest {};

TEST_F(StartUp, AllFourPortsOpen) {
    make();
    form->Form_Load();
    ASSERT_EQ(comm.opens.size(), 4u);
    const int order[] = {4, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(comm.opens[i].port, order[i]);
        EXPECT_EQ(comm.opens[i].settings, "1200,N,8,1");
        EXPECT_TRUE(comm.opens[i].succeeded);
    }
    EXPECT_EQ(comm.closes, 4);
    EXPECT_FALSE(comm.portOpen());
    EXPECT_EQ(comm.commPort(), 1);
    for (bool on : s().enabled.Port)
        EXPECT_TRUE(on);
    EXPECT_EQ(s().lbl_Com, "COM 1");
    EXPECT_EQ(s().lbl_Data_Stream, "Basic");
    EXPECT_EQ(s().StreamFormat, 0);
    EXPECT_FALSE(s().enabled.cmd_Close);
    EXPECT_TRUE(s().enabled.cmd_Send);
    EXPECT_TRUE(s().enabled.cmd_Receive);
    EXPECT_FALSE(s().sending());
    EXPECT_FALSE(s().receiving());
    EXPECT_FALSE(s().LogFileOpen);
    EXPECT_EQ(s().Inc_Weight, 0);
    EXPECT_EQ(s().ComSettings, "1200,N,8,1");
    EXPECT_EQ(s().Timer1_Interval, 500);
    EXPECT_TRUE(s().txt_Time_valid);
    // Before the first tick the tick's captions are still empty.
    EXPECT_EQ(s().lbl_Details, "");
    EXPECT_EQ(s().lbl_Time, "");
    EXPECT_EQ(s().lbl_ASCII_Stream, "");
    EXPECT_EQ(s().lbl_Decimal_Stream, "");
    EXPECT_TRUE(s().error.empty());
}

TEST_F(StartUp, OnlyPort2Opens) {
    comm.openFailure = {
        {1, "No such file or directory"}, {3, "No such file or directory"}, {4, "Device busy"}};
    make();
    form->Form_Load();
    EXPECT_FALSE(s().enabled.Port[0]);
    EXPECT_TRUE(s().enabled.Port[1]);
    EXPECT_FALSE(s().enabled.Port[2]);
    EXPECT_FALSE(s().enabled.Port[3]);
    EXPECT_EQ(s().lbl_Com, "Port 1 Not Available");
    EXPECT_EQ(comm.commPort(), 1);
    EXPECT_FALSE(comm.portOpen());
    EXPECT_TRUE(s().error.empty());  // a failed probe shows only in the label and the menu
    // ... and keeps its reason for the window to show on the item and in the status bar.
    EXPECT_EQ(s().portProblem[0], "No such file or directory");
    EXPECT_EQ(s().portProblem[1], "");
    EXPECT_EQ(s().portProblem[3], "Device busy");

    // Port 2 has to be chosen before a run can start.
    form->Port_Click(2);
    EXPECT_EQ(s().lbl_Com, "COM 2");
    form->cmd_Send_Click();
    EXPECT_TRUE(s().sending());
    EXPECT_TRUE(comm.portOpen());
    EXPECT_EQ(comm.commPort(), 2);
}

TEST_F(StartUp, NoPortOpens) {
    for (int n = 1; n <= 4; ++n)
        comm.openFailure[n] = "No such file or directory";
    make();
    form->Form_Load();
    for (bool on : s().enabled.Port)
        EXPECT_FALSE(on);
    EXPECT_EQ(s().lbl_Com, "Port 1 Not Available");
    EXPECT_EQ(s().Timer1_Interval, 500);
    EXPECT_FALSE(s().enabled.cmd_Close);
    // A disabled port item does nothing when clicked.
    const std::size_t opens = comm.opens.size();
    form->Port_Click(3);
    EXPECT_EQ(comm.opens.size(), opens);
    EXPECT_EQ(comm.commPort(), 1);
}

// What each mode locks, field by field.
struct Locks {
    bool send, receive, close, menus, time, fileName;
};

Locks LocksOf(const FormState& s) {
    const auto& e = s.enabled;
    const bool menus = e.Port_Menu && e.Baud_Menu && e.Parity_Menu && e.Databits_Menu && e.Stream_Menu;
    const bool anyMenu = e.Port_Menu || e.Baud_Menu || e.Parity_Menu || e.Databits_Menu || e.Stream_Menu;
    EXPECT_EQ(menus, anyMenu) << "the five menus lock together";
    return {e.cmd_Send, e.cmd_Receive, e.cmd_Close, menus, e.txt_Time, e.txtFileName};
}

void ExpectLocks(const FormState& s, Locks want, const char* mode) {
    SCOPED_TRACE(mode);
    const Locks got = LocksOf(s);
    EXPECT_EQ(got.send, want.send);
    EXPECT_EQ(got.receive, want.receive);
    EXPECT_EQ(got.close, want.close);
    EXPECT_EQ(got.menus, want.menus);
    EXPECT_EQ(got.time, want.time);
    EXPECT_EQ(got.fileName, want.fileName);
    EXPECT_FALSE(s.sending() && s.receiving());
    EXPECT_EQ(s.enabled.cmd_Close, s.sending() || s.receiving());
}

TEST_F(StartUp, LockTableThroughSendCloseReceiveClose) {
    loaded();
    const Locks idle{true, true, false, true, true, true};
    const Locks sending{false, false, true, false, false, true};
    const Locks receiving{false, false, true, false, false, false};
    ExpectLocks(s(), idle, "idle");

    form->cmd_Send_Click();
    ExpectLocks(s(), sending, "sending");
    EXPECT_TRUE(s().sending());
    EXPECT_TRUE(comm.portOpen());
    EXPECT_FALSE(s().LogFileOpen);
    form->Timer1_Timer();

    form->cmd_Close_Click();
    ExpectLocks(s(), idle, "idle after sending");
    EXPECT_FALSE(comm.portOpen());
    EXPECT_FALSE(std::filesystem::exists(logPath())) << "a send run does not touch the log";

    form->cmd_Receive_Click();
    ExpectLocks(s(), receiving, "receiving");
    EXPECT_TRUE(s().receiving());
    EXPECT_TRUE(comm.portOpen());
    EXPECT_TRUE(s().LogFileOpen);
    form->Timer1_Timer();

    form->cmd_Close_Click();
    ExpectLocks(s(), idle, "idle after receiving");
    EXPECT_FALSE(comm.portOpen());
    EXPECT_FALSE(s().LogFileOpen);
    EXPECT_TRUE(s().error.empty()) << s().error;
}

TEST_F(StartUp, LockedMenusAndButtonsDoNothing) {
    loaded();
    form->cmd_Receive_Click();
    const std::size_t opens = comm.opens.size();
    form->Port_Click(2);
    form->LineSetting_Click(LineField::Baud, "19200");
    form->Stream_Click(1);
    form->cmd_Send_Click();
    form->cmd_Receive_Click();
    EXPECT_EQ(comm.commPort(), 1);
    EXPECT_EQ(s().baud, "1200");
    EXPECT_EQ(s().StreamFormat, 0);
    EXPECT_TRUE(s().receiving());
    EXPECT_FALSE(s().sending());
    EXPECT_EQ(comm.opens.size(), opens);
}

// Closing the window in each mode.
class Unload : public FormTest {};

TEST_F(Unload, IdleDoesNothing) {
    loaded();
    const int closes = comm.closes;
    form->Form_Unload();
    EXPECT_EQ(comm.closes, closes);
    EXPECT_FALSE(std::filesystem::exists(logPath()));
    EXPECT_TRUE(s().error.empty());
}

TEST_F(Unload, SendingClosesThePortOnlyAndStopsSending) {
    loaded();
    form->cmd_Send_Click();
    form->Timer1_Timer();
    form->Form_Unload();
    EXPECT_FALSE(comm.portOpen());
    EXPECT_TRUE(s().sending()) << "unload changes no flag";
    EXPECT_FALSE(std::filesystem::exists(logPath()));
    const std::size_t writes = comm.outputs.size();
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), writes);
    EXPECT_TRUE(s().error.empty());
}

TEST_F(Unload, ReceivingClosesThePortThenCompletesTheLog) {
    // The received byte goes into the file when the tick takes it; the rest of the block once the
    // port is closed.
    std::vector<bool> portOpenAtWrite;
    ReceiveLogOptions options;
    options.write = [&](int fd, const iovec* parts, int count) {
        portOpenAtWrite.push_back(comm.portOpen());
        return ::writev(fd, parts, count);
    };
    make(runOpener(options));
    form->Form_Load();
    form->Timer1_Timer();
    form->cmd_Receive_Click();
    comm.arrive("W");
    form->Timer1_Timer();
    form->Timer1_Timer();
    form->Form_Unload();
    EXPECT_FALSE(comm.portOpen());
    EXPECT_FALSE(s().LogFileOpen);
    ASSERT_GE(portOpenAtWrite.size(), 3u);  // the header, the byte, then the rest of the block
    EXPECT_TRUE(portOpenAtWrite[0]);
    EXPECT_TRUE(portOpenAtWrite[1]);
    for (std::size_t i = 2; i < portOpenAtWrite.size(); ++i)
        EXPECT_FALSE(portOpenAtWrite[i]);
    const std::string block =
        testing::BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", "W", "W", "(87) ", "09:05:03 AM");
    EXPECT_EQ(logText(), block);
    // A second unload, or any later event, changes nothing.
    form->Form_Unload();
    form->Timer1_Timer();
    form->cmd_Close_Click();
    EXPECT_EQ(logText(), block);
}

TEST_F(Unload, CloseOfThePortFailingStillCompletesTheLog) {
    loaded();
    form->cmd_Receive_Click();
    comm.closeFailure = "Input/output error";
    EXPECT_NO_THROW(form->Form_Unload());
    EXPECT_FALSE(s().LogFileOpen);
    EXPECT_NE(logText().find("Closed  09:05:03 AM\r\n"), std::string::npos);
    EXPECT_EQ(s().error, "Cannot close COM 1 (/dev/ttyS0): Input/output error");
}

}  // namespace
}  // namespace quelt
