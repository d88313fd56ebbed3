// When the end of a run stops waiting for a far end: once its queue has stayed empty a moment,
// or once it has taken nothing for a second.

#include "session/far_end_drain.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

using namespace std::chrono_literals;
using Clock = FarEndDrain::Clock;

TEST(FarEndDrain, AnEmptyQueueCountsOnceItStaysEmpty) {
    FarEndDrain drain;
    const Clock::time_point t0{};
    constexpr auto settle = FarEndDrain::kSettle;
    EXPECT_FALSE(drain.taken(0, t0)) << "a byte just handed over may not show yet";
    EXPECT_FALSE(drain.taken(0, t0 + settle - 1ms));
    EXPECT_FALSE(drain.taken(9, t0 + settle)) << "it showed: the wait starts again";
    EXPECT_FALSE(drain.taken(0, t0 + settle + 1ms));
    EXPECT_FALSE(drain.taken(0, t0 + 2 * settle));
    EXPECT_TRUE(drain.taken(0, t0 + 2 * settle + 1ms));
}

// A port that tells when its last byte went into the far end's terminal: once the kernel has had
// its moment to pass it on, an empty queue counts at the first look.
TEST(FarEndDrain, AnEmptyQueueCountsAtOnceWhenTheLastByteWentInLongEnoughAgo) {
    const Clock::time_point t0{std::chrono::seconds(5)};
    FarEndDrain drain;
    EXPECT_TRUE(drain.taken(0, t0, t0 - FarEndDrain::kSettle));
    FarEndDrain fresh;
    EXPECT_FALSE(fresh.taken(0, t0, t0 - 1ms)) << "handed on a moment ago: it may not show yet";
    EXPECT_FALSE(fresh.taken(9, t0 + 20ms, t0 - 1ms)) << "unread bytes are never taken";
    EXPECT_TRUE(fresh.taken(0, t0 + 30ms, t0 - 1ms));
}

TEST(FarEndDrain, AFarEndThatReadsIsWaitedForAndOneThatStoppedIsNot) {
    FarEndDrain reading;
    const Clock::time_point t0{};
    // 900 bytes taken a little at a time over three seconds: never given up on.
    for (int i = 0; i <= 30; ++i) {
        ASSERT_FALSE(reading.taken(900 - 30 * i, t0 + i * 100ms)) << i;
    }
    EXPECT_TRUE(reading.taken(0, t0 + 3100ms + FarEndDrain::kSettle));

    FarEndDrain stopped;
    EXPECT_FALSE(stopped.taken(500, t0));
    EXPECT_FALSE(stopped.taken(500, t0 + 999ms));
    EXPECT_TRUE(stopped.taken(500, t0 + 1000ms));
}

}  // namespace
}  // namespace quelt
