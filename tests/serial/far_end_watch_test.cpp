// When a virtual port looks at its far end's settings, on a fake clock: quickly after the far end
// opened the line or changed them, with the bytes that pass, and seldom on a silent line, which is
// what keeps an idle program asleep.

#include "serial/far_end_watch.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

using namespace std::chrono_literals;
using Time = FarEndWatch::Time;

// Looks whenever the watch says, from `from` to `to`, with nothing else happening; returns how many.
int LooksBetween(FarEndWatch& watch, Time from, Time to) {
    int looks = 0;
    for (Time t = watch.nextLook(); t < to; t = watch.nextLook()) {
        EXPECT_GE(t, from);
        watch.looked(t, false);
        ++looks;
    }
    return looks;
}

TEST(FarEndWatch, QuickAfterAnOpenThenSeldomOnASilentLine) {
    FarEndWatch watch;
    const Time open = 100s;
    watch.stir(open);
    watch.looked(open, false);
    EXPECT_EQ(watch.nextLook(), open + FarEndWatch::kQuick);
    const int quick = LooksBetween(watch, open, open + FarEndWatch::kQuickFor);
    EXPECT_EQ(quick, 19) << "every 0.1 s for the two seconds after the open";
    // A minute of silence afterwards: a look every ten seconds.
    const Time quiet = watch.nextLook();
    EXPECT_EQ(LooksBetween(watch, quiet, quiet + 60s), 6);
    EXPECT_EQ(watch.nextLook() - quiet, 60s);
}

TEST(FarEndWatch, AChangeKeepsTheLooksQuickAndBytesBringALookAlong) {
    FarEndWatch watch;
    const Time t0 = 10s;
    watch.looked(t0, false);
    EXPECT_EQ(watch.nextLook(), t0 + FarEndWatch::kSlow) << "nothing stirred it";
    // Bytes pass: a look goes with them, no more often than every 0.1 s.
    EXPECT_FALSE(watch.lookWithBytes(t0 + 50ms));
    EXPECT_TRUE(watch.lookWithBytes(t0 + 100ms));
    watch.looked(t0 + 100ms, true);  // it found the far end's rate changed
    EXPECT_EQ(watch.nextLook(), t0 + 200ms) << "a change is often followed by another";
    watch.looked(t0 + 2s, false);
    EXPECT_EQ(watch.nextLook(), t0 + 2100ms);
    watch.looked(t0 + 2100ms + 1ms, false);
    EXPECT_EQ(watch.nextLook(), t0 + 2101ms + FarEndWatch::kSlow) << "two seconds after the change";
}

}  // namespace
}  // namespace quelt
