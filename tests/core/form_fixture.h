#pragma once
// A Form1 over a FakeComm, a settable clock and a temporary log directory.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/form.h"
#include "log/receive_log_run.h"
#include "tests/core/fake_comm.h"
#include "tests/log/log_seams.h"
#include "tests/log/temp_dir.h"

namespace quelt::testing {

// Fields roll over into the next one; a test run never crosses a month.
struct FakeClock {
    LocalTime now{2024, 3, 7, 9, 5, 3};
    void advance(std::chrono::milliseconds ms) {
        const long long total = now.millisecond + ms.count();
        now.millisecond = static_cast<int>(total % 1000);
        advanceSeconds(static_cast<int>(total / 1000));
    }
    void advanceSeconds(int seconds) {
        int total = ((now.day * 24 + now.hour) * 60 + now.minute) * 60 + now.second + seconds;
        now.second = total % 60;
        total /= 60;
        now.minute = total % 60;
        total /= 60;
        now.hour = total % 24;
        now.day = total / 24;
    }
};

class FormTest : public ::testing::Test {
protected:
    void make(LogOpener opener = {}) { makeIn(dir.path(), std::move(opener)); }
    void makeIn(const std::string& logDir, LogOpener opener = {}) {
        form = std::make_unique<Form1>(
            comm, [this] { return clock.now; }, logDir, std::move(opener), steady.fn());
    }
    // A loaded form after its first tick, as the window is once it shows.
    void loaded() {
        make();
        form->Form_Load();
        form->Timer1_Timer();
    }
    // Opens the real run writer, on the test's steady clock and with `options` besides.
    LogOpener runOpener(ReceiveLogOptions options = {}) {
        if (!options.now)
            options.now = steady.fn();
        return [options](const std::string& path) { return std::make_unique<ReceiveLogRun>(path, options); };
    }
    FormState& s() { return form->state; }
    std::string logPath(const std::string& name = "logfile.txt") { return dir / name; }
    std::string logText(const std::string& name = "logfile.txt") { return ReadFile(dir / name); }
    // Ticks until every waiting byte is in stream, plus one tick so the views show the last of them.
    void tickUntilDrained() {
        while (comm.waiting() > 0)
            form->Timer1_Timer();
        form->Timer1_Timer();
    }

    // Both clocks on together, to the moment the form's next tick is due, and that tick run.
    void tickWhenDue() {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(s().Timer1_due - steady.now);
        ASSERT_GE(wait.count(), 0) << "a tick due in the past";
        steady.now = s().Timer1_due;
        clock.advance(wait);
        form->Timer1_Timer();
    }

    TempDir dir;
    FakeComm comm;
    FakeClock clock;
    FakeSteadyClock steady;
    std::unique_ptr<Form1> form;
};

// After an undone command the window is Idle with everything unlocked and the port closed.
inline void ExpectIdleUnlocked(const FormState& s, const CommControl& comm) {
    EXPECT_FALSE(s.sending());
    EXPECT_FALSE(s.receiving());
    EXPECT_FALSE(s.LogFileOpen);
    EXPECT_FALSE(comm.portOpen());
    const auto& e = s.enabled;
    EXPECT_TRUE(e.cmd_Send && e.cmd_Receive && !e.cmd_Close);
    EXPECT_TRUE(e.Port_Menu && e.Baud_Menu && e.Parity_Menu && e.Databits_Menu && e.Stream_Menu);
    EXPECT_TRUE(e.txt_Time && e.txtFileName);
}

// The text of one receive log block, built line by line the way it reads in the file.
inline std::string BlockText(const std::string& runStamp, const std::string& com, const std::string& details,
                             const std::string& stream, const std::string& ascii, const std::string& decimal,
                             const std::string& closing) {
    const std::string stars(70, '*');
    const std::string lines[] = {"",
                                 "",
                                 "Data retrieved on:  " + runStamp,
                                 com + "     " + details,
                                 "",
                                 "The original Stream: ",
                                 "",
                                 stream,
                                 stars,
                                 "",
                                 "",
                                 "ASCII view: ",
                                 "",
                                 ascii,
                                 stars,
                                 "",
                                 "",
                                 "Decimal view: ",
                                 "",
                                 decimal,
                                 stars,
                                 "Closed  " + closing};
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

}  // namespace quelt::testing
