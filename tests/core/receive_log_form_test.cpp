// The window's receive run and its log file while the run goes on: what reaches the file when, the
// logs a run cannot use, and a log that fails in the middle.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "encoding/views.h"
#include "tests/core/form_fixture.h"
#include "tests/encoding/bytes.h"
#include "tests/log/small_tmpfs.h"

namespace quelt {
namespace {

using test::RandomBytes;

using namespace std::chrono_literals;
using testing::BlockText;
using testing::ExpectIdleUnlocked;
using testing::FormTest;

class ReceiveLogForm : public FormTest {
protected:
    void start(LogOpener opener) {
        make(std::move(opener));
        form->Form_Load();
        form->Timer1_Timer();
        form->cmd_Receive_Click();
        ASSERT_TRUE(s().receiving()) << s().error;
    }
    // A run into a log on `fs`, fed `data` a piece at a time as ticks 60 ms apart take it; `each`
    // looks at the record after every tick.
    template <class Each>
    void receiveOnDisk(const testing::SmallTmpfs& fs, const std::string& data, std::size_t piece, Each each) {
        makeIn(fs.path(), runOpener());
        form->Form_Load();
        form->Timer1_Timer();
        form->cmd_Receive_Click();
        ASSERT_TRUE(s().receiving()) << s().error;
        for (std::size_t fed = 0; fed < data.size(); fed += piece) {
            comm.arrive(data.substr(fed, piece));
            while (comm.waiting() > 0)
                form->MSComm1_OnComm();
            steady.advance(60ms);
            form->Timer1_Timer();
            each();
        }
    }
    // The block of a run at the fixture's clock, with the views of `shown`.
    std::string block(const std::string& stream, const std::string& shown) {
        return BlockText("03/07/2024 09:05:03 AM", "COM 1", "1200,N,8,1", stream, AsciiView(shown),
                         DecimalView(shown), "09:05:03 AM");
    }
};

TEST_F(ReceiveLogForm, FileDuringTheRunHoldsTheHeaderTheFirstLineAndTheBytesTicksHandedOver) {
    start(runOpener());
    const std::string start = block("", "").substr(0, 72 + 25);
    EXPECT_EQ(logText(), start) << "the first trailer line follows the header at once";
    comm.arrive(
        "\x02"
        "12");
    tickUntilDrained();
    steady.advance(100ms);
    form->Timer1_Timer();
    EXPECT_EQ(logText(), start +
                             "\x02"
                             "12");
    comm.arrive("3\r");
    tickUntilDrained();
    steady.advance(100ms);
    form->Timer1_Timer();
    EXPECT_EQ(logText(), start +
                             "\x02"
                             "123\r");
    form->cmd_Close_Click();
    EXPECT_EQ(logText(), block("\x02"
                               "123\r",
                               "\x02"
                               "123\r"));
    EXPECT_TRUE(s().error.empty()) << s().error;
}

// The clock stands still throughout: what a handler took is in the file when the handler returns,
// whether the control's event took it or the tick's poll, and however little of it there is.
TEST_F(ReceiveLogForm, TheBytesAHandlerTookAreInTheFileWhenItReturns) {
    start(runOpener());
    const std::string start = block("", "").substr(0, 72 + 25);
    form->Timer1_Timer();
    const std::string burst = RandomBytes((1 << 20) + 3, 28);
    comm.arrive(burst);
    form->MSComm1_OnComm();
    ASSERT_EQ(logText().size(), start.size() + burst.size()) << "the event took them, no tick ran";
    EXPECT_TRUE(logText() == start + burst);
    form->Timer1_Timer();  // shows them
    comm.arrive("AB");
    form->Timer1_Timer();  // the tick's poll takes one character
    EXPECT_TRUE(logText() == start + burst + "A");
    form->Timer1_Timer();
    EXPECT_TRUE(logText() == start + burst + "AB");
    form->cmd_Close_Click();
    while (form->hasPendingWork())
        form->doPendingWork();
    EXPECT_TRUE(logText() == block(burst + "AB", burst + "AB"));
    EXPECT_TRUE(s().error.empty()) << s().error;
}

TEST_F(ReceiveLogForm, NamedPipeAsTheLogIsRefusedAtOnceAndTheWindowIsIdle) {
    ASSERT_EQ(mkfifo(logPath("pipe.log").c_str(), 0644), 0);
    loaded();
    s().txtFileName = "pipe.log";
    s().stream = "previous";
    alarm(20);  // an open that waits for a reader ends the test program instead of hanging it
    form->cmd_Receive_Click();
    alarm(0);
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(s().error, "Cannot open the receive log " + logPath("pipe.log") + ": not a regular file");
    EXPECT_EQ(s().stream, "previous");
    // The window goes on: a regular file takes the next run.
    s().error.clear();
    s().txtFileName = "logfile.txt";
    form->cmd_Receive_Click();
    EXPECT_TRUE(s().receiving());
    form->cmd_Close_Click();
    EXPECT_EQ(logText(), block("", ""));
}

TEST_F(ReceiveLogForm, SecondWindowOnTheSameFileIsRefusedAndTheFirstBlockHoldsOnlyItsBytes) {
    start({});
    testing::FakeComm otherComm;
    Form1 other(
        otherComm, [this] { return clock.now; }, dir.path());
    other.Form_Load();
    other.Timer1_Timer();
    comm.arrive("mine");
    otherComm.arrive("theirs");
    other.cmd_Receive_Click();
    ExpectIdleUnlocked(other.state, otherComm);
    EXPECT_EQ(other.state.error,
              "Cannot open the receive log " + logPath() + ": is in use by another receive run");
    tickUntilDrained();
    form->cmd_Close_Click();
    EXPECT_EQ(logText(), block("mine", "mine"));
    // Free again once the first run has ended.
    other.state.error.clear();
    other.cmd_Receive_Click();
    EXPECT_TRUE(other.state.receiving()) << other.state.error;
    other.cmd_Close_Click();
}

TEST_F(ReceiveLogForm, DiskFullInTheRunIsSaidOnceAndNothingReceivedIsLost) {
    testing::FillingDisk disk{72 + 25 + 100};
    ReceiveLogOptions options;
    options.write = disk.fn();
    start(runOpener(options));
    const std::string data = RandomBytes(20000, 5);
    std::size_t fed = 0;
    std::string firstError;
    while (fed < data.size()) {
        comm.arrive(data.substr(fed, 7));
        fed += 7;
        tickUntilDrained();
        steady.advance(10ms);
        if (firstError.empty() && !s().error.empty())
            firstError = s().error;
    }
    const std::string said = "The receive log block in " + logPath() +
                             " is incomplete: No space left on device; the file holds the first 100 of the ";
    EXPECT_EQ(firstError.substr(0, said.size()), said);
    EXPECT_TRUE(firstError.ends_with(" bytes received so far")) << firstError;
    EXPECT_EQ(firstError, s().error) << "said once, in the run";
    EXPECT_TRUE(s().receiving()) << "the run goes on";
    s().error.clear();
    form->cmd_Close_Click();
    EXPECT_TRUE(s().error.empty()) << "the file holds no more than the run was told: " << s().error;
    EXPECT_EQ(s().loggedStreamBytes, 100u);
    ExpectIdleUnlocked(s(), comm);
    EXPECT_TRUE(s().stream == data);
    EXPECT_TRUE(WeightFieldText(s()) == data) << "the weight field gets the whole text at the end";
    EXPECT_EQ(logText(), block(data, data).substr(0, 72 + 25 + 100));
}

TEST_F(ReceiveLogForm, FileSystemThatFillsUpInTheRun) {
    testing::SmallTmpfs fs("64k");
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason();
    const std::string data = RandomBytes(150 * 1024, 6);
    receiveOnDisk(fs, data, 1024, [] {});
    const std::string said = "The receive log block in " + fs.path() +
                             "/logfile.txt is incomplete: No space left on device; the file holds the first ";
    EXPECT_EQ(s().error.substr(0, said.size()), said);
    form->cmd_Close_Click();
    ExpectIdleUnlocked(s(), comm);
    EXPECT_TRUE(s().stream == data);
    EXPECT_TRUE(WeightFieldText(s()) == data);
    const std::string file = testing::ReadFile(fs / "logfile.txt");
    const std::string whole = block(data, data);
    EXPECT_GT(file.size(), 72u + 25u);
    EXPECT_TRUE(whole.compare(0, file.size(), file) == 0) << "an exact prefix of the block";
    // The message and the record say exactly how much of the stream the file holds.
    EXPECT_EQ(s().loggedStreamBytes, file.size() - 72 - 25);
    EXPECT_TRUE(s().error.starts_with(said + std::to_string(file.size() - 72 - 25) + " of the "))
        << s().error;
}

// The views would need five times the stream, far more than the disk holds: the stream comes first
// and is whole in the block, which ends with its "Closed" line; Close Port says the views are cut.
TEST_F(ReceiveLogForm, ASmallDiskKeepsTheWholeStreamAndSaysTheViewsAreCut) {
    testing::SmallTmpfs fs("64k");
    if (!fs.mounted())
        GTEST_SKIP() << fs.reason();
    const std::string data = RandomBytes(30000, 8);
    receiveOnDisk(fs, data, 1000, [&] { EXPECT_EQ(s().error, "") << "the stream never fails"; });
    form->cmd_Close_Click();
    EXPECT_EQ(s().error, "The receive log block in " + fs.path() +
                             "/logfile.txt is incomplete: No space left on device; the file holds all 30000 "
                             "received bytes, but not all of their views");
    EXPECT_EQ(s().loggedStreamBytes, 30000u);
    const std::string file = testing::ReadFile(fs / "logfile.txt");
    const std::string head = block(data, data).substr(0, 72 + 25 + data.size());
    EXPECT_TRUE(file.compare(0, head.size(), head) == 0) << "the header and the whole stream";
    EXPECT_NE(file.find("\r\nClosed  ", head.size()), std::string::npos) << "the block's last line";
}

// The captions and the field hold only what the window can show; the log gets everything.
TEST_F(ReceiveLogForm, LongRunKeepsShortCaptionsAndFieldAndAWholeLog) {
    start({});
    const std::string data = RandomBytes(300 * 1024, 7);
    comm.arrive(data);
    while (comm.waiting() > 0) {
        form->MSComm1_OnComm();
        form->Timer1_Timer();
    }
    form->Timer1_Timer();
    EXPECT_EQ(s().lbl_ASCII_Stream, AsciiView(data.substr(0, 4096)).substr(0, 4096));
    EXPECT_EQ(s().lbl_Decimal_Stream, DecimalView(data.substr(0, 4096)).substr(0, 4096));
    EXPECT_LE(s().txt_Stream.size(), 16u * 1024u);
    form->cmd_Close_Click();
    EXPECT_TRUE(s().error.empty()) << s().error;
    EXPECT_TRUE(WeightFieldText(s()) == data);
    // The field's text is held once: the record keeps the end a box shows, the rest is stream's.
    EXPECT_EQ(s().txt_Stream.size(), 64u * 1024u);
    EXPECT_EQ(s().txt_Stream_head, data.size() - 64 * 1024);
    EXPECT_TRUE(logText() == block(data, data));
    // Idle ticks leave the cut captions as they are.
    form->Timer1_Timer();
    EXPECT_EQ(s().lbl_ASCII_Stream.size(), 4096u);
    // The next run does not keep the last run's whole text allocated in the field.
    form->cmd_Receive_Click();
    comm.arrive("next");
    tickUntilDrained();
    EXPECT_EQ(s().txt_Stream, "next");
    EXPECT_LT(s().txt_Stream.capacity(), 64u * 1024u);
    form->cmd_Close_Click();
}

// The field shares the received text with stream until a send replaces stream: the first sending
// tick sends the whole text as the weight, and the field holds it itself from then on.
TEST_F(ReceiveLogForm, AfterALongRunASendSendsTheWholeReceivedText) {
    start({});
    const std::string data = RandomBytes(100 * 1024, 9);
    comm.arrive(data);
    form->MSComm1_OnComm();
    form->Timer1_Timer();
    form->cmd_Close_Click();
    ASSERT_GT(s().txt_Stream_head, 0u);
    form->Timer1_Timer();
    form->cmd_Send_Click();
    form->Timer1_Timer();
    ASSERT_EQ(comm.outputs.size(), 1u);
    EXPECT_TRUE(comm.outputs.back() == "\x02" + data + "\r\n");
    EXPECT_TRUE(s().txt_Stream == data);
    EXPECT_EQ(s().txt_Stream_head, 0u);
    form->Timer1_Timer();
    EXPECT_TRUE(comm.outputs.back() == "\x02" + data + "\r\n") << "and on every tick after";
    form->cmd_Close_Click();
}

// An edit of the field in the run, after its last tick: the edited text is the field's whole text
// from then on, as the box showed it; the run's end does not put the rest of the stream back.
TEST_F(ReceiveLogForm, EditOfTheFieldBeforeCloseIsTheWholeText) {
    start({});
    const std::string data(20000, 'd');
    comm.arrive(data);
    while (comm.waiting() > 0) {
        form->MSComm1_OnComm();
        form->Timer1_Timer();
    }
    form->Timer1_Timer();
    const std::size_t held = s().txt_Stream.size();
    ASSERT_LT(held, data.size());
    s().txt_Stream.back() = 'Z';  // the window copies an edit of the box's end in like this
    ++s().txt_Stream_edits;
    form->cmd_Close_Click();
    EXPECT_EQ(s().txt_Stream, std::string(held - 1, 'd') + "Z");
    EXPECT_EQ(s().stream, data) << "the log and the stream keep every byte received";
}

// Close Port leaves only the block's sync to the disk, which goes on beside the window; a new run
// does not wait for it, and closing the window does.
TEST_F(ReceiveLogForm, TheSyncOfAClosedBlockGoesOnBesideTheWindowUntilItCloses) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> syncsEnded = 0;
    ReceiveLogOptions options;
    options.sync = [released, &syncsEnded](int fd) {
        released.wait();
        const int rc = ::fdatasync(fd);
        ++syncsEnded;
        return rc;
    };
    start(runOpener(options));
    comm.arrive("AB");
    tickUntilDrained();
    form->cmd_Close_Click();
    ExpectIdleUnlocked(s(), comm);
    EXPECT_EQ(logText(), block("AB", "AB")) << "the block is complete before its sync";
    ASSERT_TRUE(form->hasPendingWork());
    EXPECT_TRUE(form->pendingWorkWaits());
    form->doPendingWork();
    EXPECT_TRUE(form->hasPendingWork()) << "the sync has not ended";

    form->cmd_Receive_Click();
    ASSERT_TRUE(s().receiving()) << s().error;
    EXPECT_TRUE(form->hasPendingWork()) << "the new run did not wait for the old sync";
    std::thread later([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        release.set_value();
    });
    form->Form_Unload();
    later.join();
    EXPECT_FALSE(form->hasPendingWork());
    EXPECT_EQ(syncsEnded.load(), 2) << "both blocks were synced before the window closed";
    EXPECT_EQ(logText(), block("AB", "AB") + block("", ""));
    EXPECT_EQ(s().error, "");
}

// A run long enough that its views take more than one slice to copy into the log.
class LongRun : public ReceiveLogForm {
protected:
    void receiveAndClose() {
        start(runOpener());
        comm.arrive(data);
        while (comm.waiting() > 0) {
            for (int i = 0; i < 4096 && comm.waiting() > 0; ++i)
                form->MSComm1_OnComm();
            form->Timer1_Timer();
        }
        form->Timer1_Timer();
        form->cmd_Close_Click();
    }
    const std::string data = RandomBytes(3 << 20, 5);  // views of about 20 MiB
};

TEST_F(LongRun, ClosePortLeavesTheViewsForBetweenEventsASliceAPass) {
    receiveAndClose();
    ExpectIdleUnlocked(s(), comm);
    ASSERT_TRUE(form->hasPendingWork());
    EXPECT_EQ(logText().find("Closed  "), std::string::npos) << "the block is not complete yet";
    int passes = 0;
    while (form->hasPendingWork()) {
        form->doPendingWork();
        ++passes;
    }
    EXPECT_GE(passes, 2);
    EXPECT_TRUE(logText() == block(data, data)) << "the block differs from the one written at once";
    EXPECT_EQ(s().error, "");
}

TEST_F(LongRun, ReceiveAndClosingTheWindowFinishTheBlockFirst) {
    receiveAndClose();
    ASSERT_TRUE(form->hasPendingWork());
    form->cmd_Receive_Click();  // the same file again: the old block is completed, then the new one begins
    EXPECT_TRUE(!form->hasPendingWork() || form->pendingWorkWaits()) << "only the old block's sync may go on";
    ASSERT_TRUE(s().receiving()) << s().error;
    form->Form_Unload();
    EXPECT_TRUE(logText() == block(data, data) + block("", "")) << "two blocks, one after the other";

    receiveAndClose();  // a new form on the same file
    ASSERT_TRUE(form->hasPendingWork());
    form->Form_Unload();
    EXPECT_FALSE(form->hasPendingWork());
    EXPECT_TRUE(logText() == block(data, data) + block("", "") + block(data, data));
}

}  // namespace
}  // namespace quelt
