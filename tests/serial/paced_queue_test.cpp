// The paced queue that the virtual port and the network line share, on a clock the test moves and a
// sink that records what the line was handed: each byte at its own deadline to the nanosecond, the
// first byte on an idle line inside the call that hands it over, a full far side that makes the
// line stand still instead of bursting afterwards, a hold, whole texts at a stop, a failed line.

#include "serial/paced_queue.h"

#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <string>

#include "qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::PumpFor;
using test::PumpUntil;

class PacedQueueTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }

    // A queue at `settings` whose line takes what it is handed, unless the far side is full.
    PacedQueue& Make(const char* settings) {
        queue_ = std::make_unique<PacedQueue>(
            &context_,
            [this](std::string_view bytes) -> std::int64_t {
                ++sinkCalls;
                if (failed)
                    return -1;
                if (full)
                    return 0;
                line += bytes;
                return static_cast<std::int64_t>(bytes.size());
            },
            [this] { return now; });
        queue_->setLine(*ParseSettings(settings));
        queue_->onDrained = [this] { ++drained; };
        return *queue_;
    }

    // Waits until the line holds `n` bytes, then a little longer for any that must not come.
    ::testing::AssertionResult LineReaches(std::size_t n) {
        if (!PumpUntil([&] { return line.size() >= n; }, 5s))
            return ::testing::AssertionFailure() << "the line holds " << line.size() << " of " << n;
        PumpFor(20ms);
        return ::testing::AssertionSuccess();
    }

    QObject context_;
    std::unique_ptr<PacedQueue> queue_;
    LinePacer::Time now{5s};
    std::string line;
    bool full = false;
    bool failed = false;
    int sinkCalls = 0;
    int drained = 0;
};

// At k character times after the first byte, k + 1 bytes are on the line: not one sooner, even a
// nanosecond before the deadline.
TEST_F(PacedQueueTest, EachByteLeavesAtItsOwnDeadline) {
    struct Case {
        const char* settings;
        std::int64_t charNs;  // a whole number of nanoseconds per character at these rates
    };
    for (const Case& c :
         {Case{"1200,N,8,1", 8'333'333}, Case{"300,E,7,1", 33'333'333}, Case{"19200,O,8,1", 572'916}}) {
        SCOPED_TRACE(c.settings);
        line.clear();
        PacedQueue& queue = Make(c.settings);
        const LinePacer::Time start = now;
        queue.enqueue("abcdefgh");
        EXPECT_EQ(line, "a") << "the first byte goes inside enqueue";
        // The exact time of k characters, from the rate: k * bits * 1e9 / baud nanoseconds.
        const LineSettings settings = *ParseSettings(c.settings);
        for (int k = 1; k <= 4; ++k) {
            const std::int64_t exact =
                (k * BitsPerChar(settings) * 1'000'000'000LL + settings.baud - 1) / settings.baud;
            now = start + std::chrono::nanoseconds(exact - 1);
            PumpFor(std::chrono::milliseconds(2 + c.charNs / 1'000'000));
            EXPECT_EQ(line.size(), static_cast<std::size_t>(k)) << "a nanosecond before character " << k + 1;
            now = start + std::chrono::nanoseconds(exact);
            ASSERT_TRUE(LineReaches(static_cast<std::size_t>(k + 1)));
            EXPECT_EQ(line, std::string("abcdefgh").substr(0, static_cast<std::size_t>(k + 1)));
        }
        now += 1s;
        ASSERT_TRUE(LineReaches(8));
        EXPECT_EQ(line, "abcdefgh");
        EXPECT_EQ(queue.unsent(), 0);
        EXPECT_EQ(drained, 1);
        drained = 0;
    }
}

// A text handed over while the line is busy waits its turn; once the line has been idle, the next
// one starts at once again.
TEST_F(PacedQueueTest, OnlyAnIdleLineStartsAtOnce) {
    PacedQueue& queue = Make("1200,N,8,1");
    queue.enqueue("ab");
    queue.enqueue("cd");
    EXPECT_EQ(line, "a");
    EXPECT_EQ(queue.unsent(), 3);
    now += 8'333'334ns;
    ASSERT_TRUE(LineReaches(2));
    EXPECT_EQ(line, "ab");
    now += 1s;
    ASSERT_TRUE(LineReaches(4));
    queue.enqueue("ef");
    EXPECT_EQ(line, "abcde") << "the line had carried everything: the next text starts now";
}

// A text handed over once the line would have carried it goes in one hand-over, inside enqueue;
// one handed over sooner sends what is due and the rest at its own deadlines, the last byte when
// the line would have carried it. On a busy line an overdue text waits its turn.
TEST_F(PacedQueueTest, AnOverdueTextGoesWholeOnceTheLineWouldHaveCarriedIt) {
    PacedQueue& queue = Make("1200,N,8,1");
    queue.enqueue("abcdefgh", 58'333'334ns);  // 7 character times
    EXPECT_EQ(line, "abcdefgh");
    EXPECT_EQ(sinkCalls, 1);
    EXPECT_EQ(drained, 1);

    now += 1s;
    line.clear();
    const LinePacer::Time start = now - 20'833'333ns;
    queue.enqueue("ABCDEFGH", 20'833'333ns);
    EXPECT_EQ(line, "ABC");
    now = start + 58'333'334ns - 1ns;
    PumpFor(40ms);
    EXPECT_EQ(line, "ABCDEFG") << "the last byte a nanosecond before its deadline";
    now = start + 58'333'334ns;
    ASSERT_TRUE(LineReaches(8));
    EXPECT_EQ(line, "ABCDEFGH");

    now += 1s;
    line.clear();
    queue.enqueue("xy");
    queue.enqueue("z", 1s);
    EXPECT_EQ(line, "x");
    now += 8'333'334ns;
    ASSERT_TRUE(LineReaches(2));
    EXPECT_EQ(line, "xy");
}

// A far side with no room takes nothing; when it has room again the line goes on at its pace from
// then, not with a burst for the second it stood still.
TEST_F(PacedQueueTest, AFullFarSideHoldsTheLineWithoutABurstAfterwards) {
    PacedQueue& queue = Make("1200,N,8,1");
    full = true;
    queue.enqueue(std::string(200, 'x'));
    EXPECT_EQ(line, "");
    now += 1s;  // 120 characters of line time
    ASSERT_TRUE(PumpUntil([&] { return sinkCalls >= 3; }, 5s)) << "the line is tried again";
    EXPECT_EQ(line, "");
    full = false;
    ASSERT_TRUE(LineReaches(1));
    EXPECT_EQ(line.size(), 1u) << "one character, not the second's worth";
    now += 8'333'334ns;
    ASSERT_TRUE(LineReaches(2));
    EXPECT_EQ(line.size(), 2u);
    EXPECT_EQ(queue.unsent(), 198);
}

// Held, nothing leaves however much time passes; let go, the line starts afresh.
TEST_F(PacedQueueTest, AHeldLineReleasesNothingAndStartsAfresh) {
    PacedQueue& queue = Make("1200,N,8,1");
    queue.setHeld(true);
    queue.enqueue("abc");
    now += 10s;
    PumpFor(30ms);
    EXPECT_EQ(line, "");
    queue.setHeld(false);
    EXPECT_EQ(line, "a");
    PumpFor(30ms);
    EXPECT_EQ(line, "a");
    now += 8'333'334ns;
    ASSERT_TRUE(LineReaches(2));
    EXPECT_EQ(line, "ab");
}

// A stop keeps the text on its way whole and drops the texts not begun; keeping a number of bytes
// cuts the rest wherever it falls.
TEST_F(PacedQueueTest, DiscardingKeepsTheTextOnItsWayAndKeepingCutsTheRest) {
    PacedQueue& queue = Make("1200,N,8,1");
    EXPECT_EQ(queue.discardUnsent(), 0);
    for (const char* text : {"AAAAAAAAA", "BBBBBBBBB", "CCCCCCCCC"})
        queue.enqueue(text);
    EXPECT_EQ(queue.discardUnsent(), 18);
    EXPECT_EQ(queue.unsent(), 8);
    EXPECT_EQ(queue.discardUnsent(), 0) << "the text on its way is never cut";
    queue.keepUnsent(3);
    EXPECT_EQ(queue.unsent(), 3);
    now += 1s;
    ASSERT_TRUE(LineReaches(4));
    EXPECT_EQ(line, "AAAA");

    // Texts not begun at all are all dropped.
    queue.setHeld(true);
    queue.enqueue("DDD");
    queue.enqueue("EEE");
    EXPECT_EQ(queue.discardUnsent(), 6);
    queue.enqueue("FF");
    queue.clear();
    EXPECT_EQ(queue.unsent(), 0);
    queue.setHeld(false);
    PumpFor(30ms);
    EXPECT_EQ(line, "AAAA");
}

// A failed line drops what waits; a later text is taken as on an idle line.
TEST_F(PacedQueueTest, AFailedLineDropsWhatWaits) {
    PacedQueue& queue = Make("9600,N,8,1");
    failed = true;
    queue.enqueue("lost");
    EXPECT_EQ(queue.unsent(), 0);
    EXPECT_EQ(drained, 0);
    now += 1s;
    PumpFor(30ms);
    EXPECT_EQ(sinkCalls, 1) << "nothing is tried again";
    failed = false;
    queue.enqueue("ok");
    EXPECT_EQ(line, "o");
    now += 1s;
    ASSERT_TRUE(LineReaches(2));
    EXPECT_EQ(line, "ok");
}

}  // namespace
}  // namespace quelt
