// Line time on a fake clock: bits per character, the Skipped bound, and a pacer that neither drifts
// over long runs nor gives credit for time the line stood idle or stalled.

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

// Steps the pacer in 10 ms slices as the control's timer does; returns the characters sent.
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
    // 300,E,8,1 is 27 3/11 characters a second: only an exact count keeps 11 s at 300.
    const Case cases[] = {
        {{1200, 'N', 8, 1}, 1s, 120},
        {{300, 'E', 8, 1}, 11s, 300},
        {{19200, 'N', 7, 1}, 9s, 19200},
        {{9600, 'N', 8, 1}, 3600s, 3'456'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.baud);
        LinePacer pacer(c.line);
        std::chrono::nanoseconds now = 1000s;
        pacer.begin(now);
        EXPECT_EQ(Drive(pacer, now, c.span, 1'000'000'000), c.expected);
    }
}

TEST(LinePacerTest, NeverMoreThanIsWaitingAndNothingBeforeTheFirstCharacterEnds) {
    LinePacer pacer({1200, 'N', 8, 1});
    const std::chrono::nanoseconds start = 5s;
    pacer.begin(start);
    EXPECT_EQ(pacer.due(start + 8ms, 100), 0);  // a character takes 8 1/3 ms
    EXPECT_EQ(pacer.due(start + 9ms, 100), 1);
    EXPECT_EQ(pacer.due(start + 10s, 7), 7);
}

TEST(LinePacerTest, IdleTimeAndStallsGiveNoBurst) {
    LinePacer pacer({1200, 'N', 8, 1});
    std::chrono::nanoseconds now = 1s;
    pacer.begin(now);
    EXPECT_EQ(Drive(pacer, now, 100ms, 12), 12);  // 12 characters take exactly 100 ms
    // Idle for a minute, then new output: the line starts on it now, not a minute ago.
    now += 60s;
    pacer.begin(now);
    EXPECT_EQ(pacer.due(now + 100ms, 1000), 12);

    // The far end took nothing for a while: after the stall the pace starts again from there.
    pacer.stall(now + 5s);
    EXPECT_EQ(pacer.due(now + 5s + 100ms, 1000), 12);
}

TEST(LinePacerTest, BeginDoesNotCutTheCharacterOnTheLineShort) {
    LinePacer pacer({1200, 'N', 8, 1});
    const std::chrono::nanoseconds start = 2s;
    pacer.begin(start);
    pacer.sent(12);  // handed over early: the line is busy until start + 100 ms
    pacer.begin(start + 50ms);
    EXPECT_EQ(pacer.due(start + 105ms, 100), 0);
    EXPECT_EQ(pacer.due(start + 109ms, 100), 1);
}

TEST(LinePacerTest, ANewRateTakesEffectFromNow) {
    LinePacer pacer({1200, 'N', 8, 1});
    std::chrono::nanoseconds now = 1s;
    pacer.begin(now);
    EXPECT_EQ(Drive(pacer, now, 1s, 100000), 120);
    pacer.setLine({9600, 'N', 8, 1});
    EXPECT_DOUBLE_EQ(pacer.charsPerSecond(), 960.0);
    EXPECT_EQ(Drive(pacer, now, 1s, 100000), 960);
}

}  // namespace
}  // namespace quelt
