// While Receiving with nothing arriving, the next tick waits for the next change of the clock's text,
// or for the log's next sync: what it would show is unchanged until then or until the control's
// event, which brings the 1 ms pace back at once.

#include <gtest/gtest.h>

#include <set>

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
    // How long until the next tick is due.
    std::chrono::steady_clock::duration dueIn() { return s().Timer1_due - steady.now; }
    int wakes = 0;
};

TEST_F(QuietTick, AnEmptyPollWaitsForTheClocksNextSecondAndTheEventEndsTheWait) {
    receiving();
    EXPECT_EQ(dueIn(), 1ms) << "the first tick of a run comes at the 1 ms pace";
    clock.now.millisecond = 250;
    form->Timer1_Timer();
    EXPECT_TRUE(s().Timer1_quiet);
    EXPECT_EQ(s().Timer1_Interval, 1) << "the record keeps the interval the tick sets";
    EXPECT_GE(dueIn(), 750ms) << "not before the clock's second has turned";
    EXPECT_LE(dueIn(), 760ms) << "and just after it";
    const std::string viewsBefore = s().lbl_ASCII_Stream;

    comm.arrive("AB");
    comm.fireOnComm();
    EXPECT_EQ(wakes, 1);
    EXPECT_FALSE(s().Timer1_quiet);
    EXPECT_EQ(dueIn(), 1ms);
    EXPECT_EQ(s().stream, "AB") << "the event's poll took what had arrived";
    EXPECT_EQ(s().lbl_ASCII_Stream, viewsBefore) << "only the tick shows it";

    comm.arrive("C");
    comm.fireOnComm();
    EXPECT_EQ(wakes, 1) << "a wait already ended is not ended again";
    EXPECT_EQ(s().stream, "ABC");
}

// The guard of the idle machine: with nothing arriving, every tick changes the clock's text. A tick
// due at a fixed pace instead (20 ms, 1 ms) would run many times with nothing to change.
TEST_F(QuietTick, WithNothingArrivingNoTickRunsBetweenTwoChangesOfTheClock) {
    receiving();
    clock.now.millisecond = 437;
    std::vector<std::string> clockTexts;
    for (int tick = 0; tick < 12; ++tick) {
        tickWhenDue();
        clockTexts.push_back(s().lbl_Time);
    }
    EXPECT_TRUE(s().Timer1_quiet);
    EXPECT_EQ(std::set<std::string>(clockTexts.begin(), clockTexts.end()).size(), clockTexts.size())
        << "two ticks showed the same clock text";
    EXPECT_EQ(clockTexts.back(), ClockText(clock.now));
    EXPECT_EQ(clock.now.second, 3 + 11) << "each tick came at the next second, not later";
    EXPECT_EQ(comm.outputs.size(), 0u);

    // A burst ends the wait; the event has put it in the log, the tick after it shows it, and the
    // ticks wait for the clock again.
    comm.arrive("xyz");
    comm.fireOnComm();
    EXPECT_NE(logText().find("The original Stream: \r\n\r\nxyz"), std::string::npos);
    int ticksUntilQuiet = 0;
    do {
        tickWhenDue();
        ++ticksUntilQuiet;
    } while (!s().Timer1_quiet);
    EXPECT_EQ(ticksUntilQuiet, 1) << "the tick after the event found nothing more to take";
    EXPECT_EQ(s().lbl_ASCII_Stream, "xyz");
    const auto toNextSecond = 1000ms - std::chrono::milliseconds(clock.now.millisecond);
    EXPECT_GE(dueIn(), toNextSecond) << "nothing left to do but the clock";
    EXPECT_LE(dueIn(), toNextSecond + 10ms);
}

TEST_F(QuietTick, ANoWindowRunWithNoClockWaitsOnlyForTheLog) {
    receiving();
    const auto started = steady.now;  // when the log wrote its header
    form->setClockShown(false);
    form->Timer1_Timer();
    EXPECT_TRUE(s().Timer1_quiet);
    EXPECT_EQ(s().Timer1_due, started + ReceiveLogRun::kSyncEvery) << "the sync of the header";

    comm.arrive("q");
    comm.fireOnComm();
    EXPECT_EQ(dueIn(), 1ms);
    tickWhenDue();
    ASSERT_TRUE(s().Timer1_quiet);
    ASSERT_NE(s().Timer1_due, kNoTick);
    EXPECT_EQ(s().Timer1_due, started + ReceiveLogRun::kSyncEvery) << "the sync of what was written";
    tickWhenDue();
    EXPECT_EQ(s().Timer1_due, kNoTick) << "nothing to show and nothing to write";
}

TEST_F(QuietTick, EveryCommandAndTheUsersEditEndTheWait) {
    receiving();
    form->Timer1_Timer();
    ASSERT_TRUE(s().Timer1_quiet);
    form->wakeTimer();  // the user edited the weight box
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(dueIn(), 1ms);

    form->Timer1_Timer();
    ASSERT_TRUE(s().Timer1_quiet);
    form->cmd_Close_Click();
    EXPECT_EQ(dueIn(), 1ms) << "the first tick after Close Port comes at the 1 ms pace";
    form->cmd_Receive_Click();
    EXPECT_EQ(dueIn(), 1ms) << "a new run's first poll does not wait";
    form->cmd_Close_Click();
    form->Timer1_Timer();
    EXPECT_FALSE(s().Timer1_quiet) << "Idle ticks are never quiet";
    EXPECT_EQ(dueIn(), 500ms);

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
    EXPECT_EQ(dueIn(), 1ms);
}

}  // namespace
}  // namespace quelt
