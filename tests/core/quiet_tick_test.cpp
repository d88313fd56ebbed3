// While Receiving with nothing arriving, the tick may wait longer than its 1 ms: what it would show
// is unchanged until the control's event, which brings the 1 ms pace back at once.

#include <gtest/gtest.h>

#include "tests/core/form_fixture.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using testing::FormTest;

class QuietTick : public FormTest {
protected:
    void receiving() {
        make(runOpener());
        form->Form_Load();
        form->Timer1_Timer();
        form->setTimerWake([this] { ++wakes; });
        form->cmd_Receive_Click();
        ASSERT_TRUE(s().receiving()) << s().error;
    }
    int wakes = 0;
};

TEST_F(QuietTick, AnEmptyPollLetsTheNextTickWaitAndTheEventEndsTheWait) {
    receiving();
    EXPECT_EQ(TimerDelay(s()), 1) << "the first tick of a run comes at the 1 ms pace";
    form->Timer1_Timer();
    EXPECT_TRUE(s().Timer1_quiet);
    EXPECT_EQ(s().Timer1_Interval, 1) << "the record keeps the interval the tick sets";
    EXPECT_EQ(TimerDelay(s()), kQuietTickMs);
    const std::string viewsBefore = s().lbl_ASCII_Stream;

    comm.arrive("A");
    comm.fireOnComm();
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(s().Timer1_quiet);
    EXPECT_EQ(TimerDelay(s()), 1);
    EXPECT_EQ(s().stream, "A") << "the event's poll took the character";
    EXPECT_EQ(s().lbl_ASCII_Stream, viewsBefore) << "only the tick shows it";

    comm.arrive("B");
    comm.fireOnComm();
    EXPECT_EQ(wakes, 1) << "a wait already ended is not ended again";
}

TEST_F(QuietTick, TheTickStaysAtItsPaceWhileSomethingIsTakenOrWaitsForTheLog) {
    receiving();
    comm.arrive("xy");  // two characters the event has not polled: the ticks take them
    form->Timer1_Timer();
    EXPECT_FALSE(s().Timer1_quiet) << "this tick took a character";
    form->Timer1_Timer();
    EXPECT_FALSE(s().Timer1_quiet) << "this tick took a character";
    EXPECT_EQ(s().stream, "xy");
    form->Timer1_Timer();
    EXPECT_FALSE(s().Timer1_quiet) << "the bytes have yet to reach the file";

    steady.advance(ReceiveLogRun::kWriteDelay);
    form->Timer1_Timer();
    EXPECT_NE(logText().find("The original Stream: \r\n\r\nxy"), std::string::npos);
    EXPECT_TRUE(s().Timer1_quiet) << "nothing waits for the line or the log";
    EXPECT_EQ(s().lbl_ASCII_Stream, "xy");
}

TEST_F(QuietTick, EveryCommandAndTheUsersEditEndTheWait) {
    receiving();
    form->Timer1_Timer();
    ASSERT_TRUE(s().Timer1_quiet);
    form->wakeTimer();  // the user edited the weight box
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(TimerDelay(s()), 1);

    form->Timer1_Timer();
    ASSERT_TRUE(s().Timer1_quiet);
    form->cmd_Close_Click();
    EXPECT_EQ(TimerDelay(s()), 1) << "the first tick after Close Port comes at the 1 ms pace";
    form->cmd_Receive_Click();
    EXPECT_EQ(TimerDelay(s()), 1) << "a new run's first poll does not wait";
    form->cmd_Close_Click();
    form->Timer1_Timer();
    EXPECT_FALSE(s().Timer1_quiet) << "Idle ticks are never quiet";
    EXPECT_EQ(TimerDelay(s()), 500);

    form->cmd_Send_Click();
    form->Timer1_Timer();
    EXPECT_FALSE(s().Timer1_quiet) << "a sending tick always writes";
    form->cmd_Close_Click();
}

TEST_F(QuietTick, ALostPortEndsTheRunAndTheWait) {
    receiving();
    form->Timer1_Timer();
    ASSERT_TRUE(s().Timer1_quiet);
    comm.loseDevice("gone");
    EXPECT_FALSE(s().receiving());
    EXPECT_FALSE(s().Timer1_quiet);
    EXPECT_EQ(TimerDelay(s()), 1);
}

}  // namespace
}  // namespace quelt
