// Line time on a fake clock: bits per character, the Skipped bound, and a pacer that gives every
// character its own deadline (the first on an idle line at once), neither drifts over long runs nor
// gives credit for time the line stood idle or stalled.

#include "serial/line_pacer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quelt {
namespace {

using namespace std::chrono_literals;

TEST(LinePacerTest, BitsPerCharAndPendingBound) {
    struct Case {
        LineSettings line;
        int bits;
        std::int64_t bound;
    };
    const Case cases[] = {
        {{1200, 'N', 8, 1}, 10, 120},     {{1200, 'E', 8, 1}, 11, 109}, {{9600, 'O', 7, 1}, 10, 960},
        {{19200, 'N', 7, 1}, 9, 2133},    {{300, 'N', 8, 1}, 10, 64},   {{600, 'E', 7, 1}, 10, 64},
        {{115200, 'N', 8, 1}, 10, 11520}, {{4800, 'N', 8, 2}, 11, 436},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.baud);
        EXPECT_EQ(BitsPerChar(c.line), c.bits);
        EXPECT_EQ(PendingBound(c.line), c.bound);
    }
}

// Steps the pacer in 10 ms slices, as a busy event loop might; returns the characters sent.
std::int64_t Drive(LinePacer& pacer, std::chrono::nanoseconds& now, std::chrono::nanoseconds span,
                   std::int64_t waiting) {
    std::int64_t total = 0;
    const auto end = now + span;
    while (now < end) {
        now += 10ms;
        const std::int64_t n = pacer.due(now, waiting - total);
        pacer.sent(n);
        total += n;
    }
    return total;
}

TEST(LinePacerTest, DeliversExactlyTheLineRateWithoutDrift) {
    struct Case {
        LineSettings line;
        std::chrono::seconds span;
        std::int64_t expected;
    };
    // 300,E,8,1 is 27 3/11 characters a second: only an exact count keeps 11 s at 300. A span
    // holds one character more than its line time: the first leaves at its start.
    const Case cases[] = {
        {{1200, 'N', 8, 1}, 1s, 121},
        {{300, 'E', 8, 1}, 11s, 301},
        {{19200, 'N', 7, 1}, 9s, 19201},
        {{9600, 'N', 8, 1}, 3600s, 3'456'001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.baud);
        LinePacer pacer(c.line);
        std::chrono::nanoseconds now = 1000s;
        pacer.begin(now);
        EXPECT_EQ(Drive(pacer, now, c.span, 1'000'000'000), c.expected);
    }
}

// A reply on an idle line starts at once; each next character leaves when the line has carried the
// one before it, not at the next slice of some timer.
TEST(LinePacerTest, EachCharacterLeavesAtItsOwnDeadline) {
    LinePacer pacer({1200, 'N', 8, 1});  // a character takes 8 1/3 ms
    const std::chrono::nanoseconds start = 5s;
    pacer.begin(start);
    EXPECT_EQ(pacer.due(start, 100), 1) << "the first character of an idle line goes at once";
    EXPECT_EQ(pacer.nextDeadline(), start);
    pacer.sent(1);
    EXPECT_EQ(pacer.due(start + 8ms, 100), 0);
    EXPECT_EQ(pacer.nextDeadline(), start + 8'333'334ns) << "rounded up, never early";
    EXPECT_EQ(pacer.due(start + 8'333'334ns, 100), 1);
    pacer.sent(1);
    // Two character times later two more are due, the third only at its own deadline.
    EXPECT_EQ(pacer.due(start + 25ms - 1ns, 100), 1);
    EXPECT_EQ(pacer.due(start + 25ms, 100), 2);
    EXPECT_EQ(pacer.due(start + 10s, 7), 7) << "never more than is waiting";
}

// The hand-over in groups: a short text takes two wakes (its first character at once, the rest at
// the last one's deadline), a long one a wake every kMaxLate; no character leaves before its
// deadline or later than kMaxLate after it, and every text's last one exactly at its own.
TEST(LinePacerTest, CharactersGoInGroupsAndEachTextEndsOnItsDeadline) {
    struct Case {
        LineSettings line;
        std::int64_t length;
        int wakes;
    };
    const Case cases[] = {
        {{9600, 'E', 7, 1}, 18, 2},    // a Toledo frame: 18.75 ms of line time
        {{115200, 'N', 8, 1}, 19, 2},  // a SICS reply: 1.65 ms
        {{1200, 'N', 8, 1}, 18, 7},    // 150 ms: each group 20 ms after its first deadline
        {{300, 'N', 8, 1}, 3, 3},      // 33 ms a character: each one at its own deadline
        {{19200, 'N', 8, 1}, 1, 1},    // one character: at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.line.baud) + " baud, " + std::to_string(c.length) + " characters");
        LinePacer pacer(c.line);
        LinePacer reference(c.line);  // each character's own deadline
        const std::chrono::nanoseconds start = 3s;
        pacer.begin(start);
        reference.begin(start);
        std::chrono::nanoseconds now = start;
        std::int64_t sent = 0;
        int wakes = 0;
        while (sent < c.length) {
            ++wakes;
            const std::int64_t n = pacer.due(now, c.length - sent);
            ASSERT_GT(n, 0) << "a wake with nothing to hand on";
            for (std::int64_t i = 0; i < n; ++i, ++sent) {
                const auto own = reference.nextDeadline();
                EXPECT_GE(now, own) << "character " << sent << " before its deadline";
                EXPECT_LE(now - own, kMaxLate) << "character " << sent << " late";
                if (sent == c.length - 1) {
                    EXPECT_LE(now - own, kMinWakeGap) << "the text's last character late";
                }
                reference.sent(1);
            }
            pacer.sent(n);
            if (sent < c.length)
                now = NextHandOver(pacer, c.length - sent, now);
        }
        EXPECT_EQ(wakes, c.wakes);
    }
}

TEST(LinePacerTest, IdleTimeAndStallsGiveNoBurst) {
    LinePacer pacer({1200, 'N', 8, 1});
    std::chrono::nanoseconds now = 1s;
    pacer.begin(now);
    EXPECT_EQ(Drive(pacer, now, 100ms, 12), 12);  // 12 characters take exactly 100 ms
    // Idle for a minute, then new output: the line starts on it now, not a minute ago.
    now += 60s;
    pacer.begin(now);
    EXPECT_EQ(pacer.due(now, 1000), 1);
    EXPECT_EQ(pacer.due(now + 100ms, 1000), 13);

    // The far end took nothing for a while: after the stall the pace starts again from there.
    pacer.stall(now + 5s);
    EXPECT_EQ(pacer.due(now + 5s + 100ms, 1000), 13);
}

TEST(LinePacerTest, BeginDoesNotCutTheCharacterOnTheLineShort) {
    LinePacer pacer({1200, 'N', 8, 1});
    const std::chrono::nanoseconds start = 2s;
    pacer.begin(start);
    pacer.sent(12);  // handed over early: the line is busy until start + 100 ms
    pacer.begin(start + 50ms);
    EXPECT_EQ(pacer.nextDeadline(), start + 100ms);
    EXPECT_EQ(pacer.due(start + 100ms - 1ns, 100), 0);
    EXPECT_EQ(pacer.due(start + 100ms, 100), 1);
}

// A text handed on late starts when it was due, but never so early that its last character would
// have been due before now: handed on once the line would have carried it, it is due whole, and its
// last character exactly now. A line still busy with the text before keeps its order.
TEST(LinePacerTest, AnOverdueTextStartsWhenItWasDueButNoEarlierThanItsLastCharacterAllows) {
    const LineSettings line{1200, 'N', 8, 1};  // 8 1/3 ms a character; 7 of them 58'333'334 ns
    const std::chrono::nanoseconds now = 5s;
    struct Case {
        const char* what;
        std::chrono::nanoseconds overdue;
        std::chrono::nanoseconds first;  // the first character's deadline
        std::int64_t dueNow;
    };
    const Case cases[] = {
        {"not overdue: it starts now", 0ns, now, 1},
        {"overdue by two and a half characters", 20'833'333ns, now - 20'833'333ns, 3},
        {"overdue by its own line time", 58'333'334ns, now - 58'333'334ns, 8},
        {"long overdue: whole, and complete now, not sooner", 1s, now - 58'333'334ns, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinePacer pacer(line);
        pacer.beginOverdue(now, c.overdue, 8);
        EXPECT_EQ(pacer.nextDeadline(), c.first);
        EXPECT_EQ(pacer.due(now, 8), c.dueNow);
        EXPECT_EQ(pacer.deadlineAfter(7), std::max(now, c.first + 58'333'334ns));
    }
    LinePacer busy(line);
    busy.begin(now - 10ms);
    busy.sent(4);  // on the line until 23 1/3 ms from now
    busy.beginOverdue(now, 1s, 8);
    EXPECT_EQ(busy.nextDeadline(), now + 23'333'334ns);
    EXPECT_EQ(busy.due(now, 8), 0);
    EXPECT_EQ(busy.timeOf(7), 58'333'334ns);
}

TEST(LinePacerTest, ANewRateTakesEffectFromNow) {
    LinePacer pacer({1200, 'N', 8, 1});
    std::chrono::nanoseconds now = 1s;
    pacer.begin(now);
    EXPECT_EQ(Drive(pacer, now, 1s, 100000), 121);
    pacer.setLine({9600, 'N', 8, 1});
    EXPECT_DOUBLE_EQ(pacer.charsPerSecond(), 960.0);
    // The character that left at the change is carried at the old rate, 8 1/3 ms, before the new
    // rate's 960 a second begin: 1 + 991 2/3 ms at 960 a second.
    EXPECT_EQ(Drive(pacer, now, 1s, 100000), 953);
}

}  // namespace
}  // namespace quelt
