// Send runs: one stream per tick, as composed, with the clock text of that tick, and the counter
// carried from run to run.

#include <gtest/gtest.h>

#include "encoding/formats.h"
#include "encoding/views.h"
#include "tests/core/form_fixture.h"

namespace quelt {
namespace {

using testing::FormTest;

class SendRun : public FormTest {};

TEST_F(SendRun, OneComposedStreamPerTickWithThatTicksTimeStamp) {
    loaded();
    form->Stream_Click(1);  // Toledo: the time stamp follows "000000"
    s().chk_Time = 1;
    s().weightOption = WeightMode::Zeros;
    s().txt_Inc_Amount = "2";

    form->cmd_Send_Click();
    EXPECT_TRUE(comm.outputs.empty()) << "Send itself writes nothing";
    for (int tick = 1; tick <= 4; ++tick) {
        clock.advanceSeconds(1);
        form->Timer1_Timer();
        ASSERT_EQ(comm.outputs.size(), static_cast<std::size_t>(tick));
        EXPECT_EQ(s().lbl_Time, ClockText(clock.now));
        EXPECT_EQ(s().TimeStream, s().lbl_Time);
        const std::string weight = "00000" + std::to_string(2 * tick);
        EXPECT_EQ(s().StreamWeight, weight);
        EXPECT_EQ(s().txt_Stream, weight);
        EXPECT_EQ(comm.outputs.back(), ComposeStream(1, weight, ClockText(clock.now), ""));
        EXPECT_EQ(comm.outputs.back(), s().stream);
        EXPECT_EQ(s().lbl_ASCII_Stream, AsciiView(s().stream));
        EXPECT_EQ(s().lbl_Decimal_Stream, DecimalView(s().stream));
    }
    EXPECT_EQ(s().Inc_Weight, 8);
    EXPECT_EQ(s().Inc_Amount, 2);

    form->cmd_Close_Click();
    form->Timer1_Timer();
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 4u) << "nothing is written after Close Port";
    EXPECT_EQ(s().stream, comm.outputs.back()) << "stream keeps the last stream";

    // The counter goes on from where the first run left it.
    s().chk_Time = 0;
    form->cmd_Send_Click();
    EXPECT_EQ(comm.outputs.size(), 4u);
    form->Timer1_Timer();
    ASSERT_EQ(comm.outputs.size(), 5u);
    EXPECT_EQ(comm.outputs.back(), ComposeStream(1, "000010", "", ""));
    EXPECT_EQ(s().TimeStream, "");
}

TEST_F(SendRun, StandardWeightAndCustomTextComeFromTheWeightField) {
    loaded();
    s().txt_Stream = "12.5kg";
    form->cmd_Send_Click();
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.back(),
              "\x02"
              "12.5kg\r\n");
    const auto revision = s().txt_Stream_revision;
    form->Timer1_Timer();
    EXPECT_EQ(s().txt_Stream_revision, revision) << "the Standard mode leaves the field alone";
    form->cmd_Close_Click();

    form->Stream_Click(kFormatCustom);
    s().txt_Stream = "<STX>AB<CR><LF>";
    form->cmd_Send_Click();
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.back(),
              "\x02"
              "AB\r\n");
    EXPECT_EQ(s().lbl_ASCII_Stream, "<STX> AB<CR> <LF> ");
}

TEST_F(SendRun, SkippedStreamsAreCountedAndSendingGoesOn) {
    loaded();
    comm.skippedOutputs = {1, 2};
    form->cmd_Send_Click();
    for (int i = 0; i < 4; ++i)
        form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 4u);
    EXPECT_EQ(s().skippedStreams, 2);
    EXPECT_TRUE(s().sending());
    EXPECT_TRUE(s().error.empty());
}

TEST_F(SendRun, SettingsLabelFollowsTheMenusInIdle) {
    loaded();
    form->LineSetting_Click(LineField::Baud, "19200");
    form->LineSetting_Click(LineField::Databits, "7");
    form->LineSetting_Click(LineField::Parity, "X");  // no menu item stores this
    EXPECT_EQ(s().lbl_Details, "1200,N,8,1");
    form->Timer1_Timer();
    EXPECT_EQ(s().lbl_Details, "19200,N,7,1");
    EXPECT_FALSE(comm.portOpen());
    form->cmd_Send_Click();
    EXPECT_EQ(comm.opens.back().settings, "19200,N,7,1");
}

// A steady interval with ticks that take 7 ms each: the deadlines do not drift by what the ticks take.
TEST_F(SendRun, SteadyIntervalGives120StreamsIn60Seconds) {
    loaded();
    form->cmd_Send_Click();
    const auto start = steady.now;
    while (s().Timer1_due <= start + std::chrono::seconds(60)) {
        tickWhenDue();
        steady.advance(std::chrono::milliseconds(7));
    }
    EXPECT_EQ(comm.outputs.size(), 120u);
    EXPECT_EQ(s().missedStreams, 0);
}

// Streams by deadline: stream n is due n intervals after Send. A tick that comes late still sends
// the stream it is late for; only a stream whose deadline the next one's has passed as well is
// missed, and counted, and the schedule does not move with the late tick.
TEST_F(SendRun, ALateTickSendsTheStreamWhoseDeadlineCameAndCountsTheMissedOnes) {
    using namespace std::chrono_literals;
    loaded();
    s().txt_Time = ".01";
    s().weightOption = WeightMode::Zeros;
    form->cmd_Send_Click();
    const auto start = steady.now;
    EXPECT_EQ(s().Timer1_due, start + 10ms) << "the first stream one interval after Send";

    steady.now = start + 10ms;
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 1u);
    EXPECT_EQ(s().Timer1_due, start + 20ms);

    steady.now = start + 29ms;  // late, but before the next deadline
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 2u);
    EXPECT_EQ(s().missedStreams, 0);
    EXPECT_EQ(s().Timer1_due, start + 30ms) << "the deadlines stay where they were";

    steady.now = start + 55ms;  // past the deadlines of 30, 40 and 50 ms: the 50 ms one goes
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 3u) << "one write for the tick, not a burst";
    EXPECT_EQ(s().missedStreams, 2);
    EXPECT_EQ(s().skippedStreams, 0) << "missed is not skipped: the line was never behind";
    EXPECT_EQ(comm.outputs.back(), ComposeStream(0, "000003", "", "")) << "the counter moves per stream sent";
    EXPECT_EQ(s().Timer1_due, start + 60ms);

    // A tick the owner runs ahead of its deadline sends the next stream all the same.
    steady.now = start + 56ms;
    form->Timer1_Timer();
    EXPECT_EQ(comm.outputs.size(), 4u);
    EXPECT_EQ(s().missedStreams, 2);
    EXPECT_EQ(s().Timer1_due, start + 70ms);
    form->cmd_Close_Click();
    EXPECT_EQ(s().missedStreams, 2);
}

TEST_F(SendRun, TimerIsReArmedOnlyWhenTheIntervalValueChanges) {
    loaded();
    int changes = 0;
    int last = s().Timer1_Interval;
    auto tick = [&] {
        form->Timer1_Timer();
        if (s().Timer1_Interval != last) {
            ++changes;
            last = s().Timer1_Interval;
        }
    };
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(changes, 0);
    form->cmd_Receive_Click();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(last, 1);
    form->cmd_Close_Click();
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(last, 500);
    s().txt_Time = "2";
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(last, 2000);
}

// A run's first tick is one interval after its command: Receive polls within a millisecond, and
// Send counts an interval typed in Idle from its own press, however long the Idle interval is.
TEST_F(SendRun, RunsStartTheirTicksFromTheirCommand) {
    using namespace std::chrono_literals;
    loaded();
    s().txt_Time = "30";
    form->Timer1_Timer();
    ASSERT_EQ(s().Timer1_Interval, 30000);
    EXPECT_EQ(s().Timer1_due, steady.now + 30s);

    steady.advance(10000ms);
    form->cmd_Receive_Click();
    ASSERT_TRUE(s().receiving());
    EXPECT_EQ(s().Timer1_Interval, 1);
    EXPECT_EQ(s().Timer1_due, steady.now + 1ms);
    form->Timer1_Timer();
    form->cmd_Close_Click();
    form->Timer1_Timer();
    EXPECT_EQ(s().Timer1_Interval, 30000);

    // Typed while the 30 s period runs; no tick has read it yet.
    s().txt_Time = ".2";
    steady.advance(1234ms);
    form->cmd_Send_Click();
    ASSERT_TRUE(s().sending());
    EXPECT_EQ(s().Timer1_Interval, 200);
    EXPECT_EQ(s().Timer1_due, steady.now + 200ms);
    form->cmd_Close_Click();

    // The same interval again still counts from the press: the first stream is one interval away.
    steady.advance(50ms);
    form->cmd_Send_Click();
    EXPECT_EQ(s().Timer1_due, steady.now + 200ms);
    form->cmd_Close_Click();

    // A bad text keeps the last good interval, as a tick does, and a Send that fails starts nothing.
    const auto due = s().Timer1_due;
    s().txt_Time = "abc";
    comm.openFailure[1] = "No such file or directory";
    steady.advance(20ms);
    form->cmd_Send_Click();
    EXPECT_FALSE(s().sending());
    EXPECT_EQ(s().Timer1_due, due);
    EXPECT_EQ(s().Timer1_Interval, 200);
}

}  // namespace
}  // namespace quelt
