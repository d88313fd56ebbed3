// The scale window's loan of the port: locked as while Sending, the control's event handed to the
// borrower, and every way the loan ends (the borrower's own end, Close Port, the window's close, a
// lost device) leaving the window Idle with the port closed.

#include <gtest/gtest.h>

#include "core/lock_table.h"
#include "tests/core/form_fixture.h"

namespace quelt {
namespace {

using testing::ExpectIdleUnlocked;
using testing::FormTest;

class PortLoan : public FormTest {
protected:
    // Lends the port, keeping what the loan hears.
    std::optional<std::string> lend() {
        Form1::PortLoan loan;
        loan.onComm = [this] { ++events; };
        loan.onEnd = [this](const std::string& why) {
            heard.push_back("end: " + why);
            portOpenWhenTold = comm.portOpen();
            lentWhenTold = form->lentPort() != nullptr;
        };
        loan.onLost = [this](const std::string& reason) { heard.push_back("lost: " + reason); };
        return form->LendPort(std::move(loan));
    }

    int events = 0;
    std::vector<std::string> heard;
    bool portOpenWhenTold = false;
    bool lentWhenTold = true;
};

TEST(LockTable, AnsweringLocksWhatSendingLocksAndTheOtherModesAreUnchanged) {
    const std::array<bool, 4> ports{true, false, true, true};
    const EnabledFlags sending = LockTable(Mode::Sending, ports);
    const EnabledFlags answering = LockTable(Mode::Answering, ports);
    const auto row = [](const EnabledFlags& e) {
        return std::vector<bool>{e.cmd_Send,    e.cmd_Receive,   e.cmd_Close,   e.Port_Menu, e.Baud_Menu,
                                 e.Parity_Menu, e.Databits_Menu, e.Stream_Menu, e.txt_Time,  e.txtFileName,
                                 e.Port[0],     e.Port[1],       e.Port[2],     e.Port[3]};
    };
    EXPECT_EQ(row(answering), row(sending));
    EXPECT_EQ(row(LockTable(Mode::Idle, ports)),
              (std::vector<bool>{true, true, false, true, true, true, true, true, true, true, true, false,
                                 true, true}));
    EXPECT_EQ(row(sending), (std::vector<bool>{false, false, true, false, false, false, false, false, false,
                                               true, true, false, true, true}));
    EXPECT_EQ(row(LockTable(Mode::Receiving, ports)),
              (std::vector<bool>{false, false, true, false, false, false, false, false, false, false, true,
                                 false, true, true}));
}

TEST_F(PortLoan, OpensWithTheSelectedLineAndHandsTheEventsToTheBorrower) {
    loaded();
    form->Port_Click(2);
    form->LineSetting_Click(LineField::Baud, "9600");
    form->LineSetting_Click(LineField::Parity, "E");
    form->LineSetting_Click(LineField::Databits, "7");
    EXPECT_EQ(lend(), std::nullopt);
    EXPECT_EQ(s().mode, Mode::Answering);
    EXPECT_FALSE(s().sending() || s().receiving());
    ASSERT_FALSE(comm.opens.empty());
    EXPECT_EQ(comm.opens.back().port, 2);
    EXPECT_EQ(comm.opens.back().settings, "9600,E,7,1");
    EXPECT_EQ(form->lentPort(), &comm);
    EXPECT_FALSE(s().enabled.cmd_Send || s().enabled.Port_Menu || s().enabled.txt_Time);
    EXPECT_TRUE(s().enabled.cmd_Close);

    const std::string before = s().stream;
    comm.arrive("SI\r\n");
    comm.fireOnComm();
    form->Timer1_Timer();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(comm.waiting(), 4u) << "the bytes are the borrower's to take";
    EXPECT_EQ(s().stream, before);
    EXPECT_TRUE(comm.outputs.empty()) << "the window sends nothing of its own";

    form->ReturnPort();
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(form->lentPort(), nullptr);
    EXPECT_TRUE(heard.empty()) << "the borrower ended it: nothing to tell";
    EXPECT_TRUE(s().error.empty()) << s().error;
}

TEST_F(PortLoan, IsRefusedOutsideIdleAndWhenThePortWillNotOpen) {
    loaded();
    form->cmd_Send_Click();
    EXPECT_EQ(lend(), "COM 1 is in use: Send runs in the main window");
    EXPECT_TRUE(s().sending());
    form->cmd_Close_Click();

    comm.openFailure[1] = "Device or resource busy";
    EXPECT_EQ(lend(), "Cannot open COM 1 (/dev/ttyS0): Device or resource busy");
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(form->lentPort(), nullptr);
    EXPECT_TRUE(s().error.empty()) << "the scale window tells it";
}

TEST_F(PortLoan, ClosePortAndTheWindowsCloseEndItWhileThePortIsStillOpen) {
    loaded();
    ASSERT_EQ(lend(), std::nullopt);
    form->cmd_Close_Click();
    EXPECT_EQ(heard, std::vector<std::string>{"end: Close Port"});
    EXPECT_TRUE(portOpenWhenTold);
    EXPECT_FALSE(lentWhenTold) << "the borrower may not use the port any more";
    ExpectIdleUnlocked(s(), comm);

    heard.clear();
    ASSERT_EQ(lend(), std::nullopt);
    form->Form_Unload();
    EXPECT_EQ(heard, std::vector<std::string>{"end: the window's close"});
    EXPECT_FALSE(comm.portOpen());
    form->ReturnPort();  // the borrower's own end after the unload changes nothing
    EXPECT_FALSE(comm.portOpen());
}

TEST_F(PortLoan, ALostDeviceTellsTheBorrowerAndTheWindowAndGoesBackToIdle) {
    loaded();
    ASSERT_EQ(lend(), std::nullopt);
    comm.loseDevice("No such device");
    EXPECT_EQ(heard, std::vector<std::string>{"lost: No such device"});
    EXPECT_EQ(s().error, "COM 1 (/dev/ttyS0) was lost: No such device");
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(form->lentPort(), nullptr);
}

}  // namespace
}  // namespace quelt
