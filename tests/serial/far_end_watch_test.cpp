// When a virtual port looks at its far end's settings, on a fake clock: quickly after the far end
// opened the line or changed them, with the bytes that pass, and never on a silent line that nothing
// stirred, which is what keeps an idle program asleep.

#include "serial/far_end_watch.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

using namespace std::chrono_literals;
using Time = FarEndWatch::Time;

// Looks whenever the watch says, from `from` to `to`, with nothing else happening; returns how many.
int LooksBetween(FarEndWatch& watch, Time from, Time to) {
    int looks = 0;
    for (auto t = watch.nextLook(); t && *t < to; t = watch.nextLook()) {
        EXPECT_GE(*t, from);
        watch.looked(*t, false);
        ++looks;
    }
    return looks;
}

TEST(FarEndWatch, QuickAfterAnOpenThenNoneOnASilentLine) {
    FarEndWatch watch;
    EXPECT_EQ(watch.nextLook(), std::nullopt) << "no look made yet, nothing stirred";
    const Time open = 100s;
    watch.stir(open);
    watch.looked(open, false);
    EXPECT_EQ(watch.nextLook(), open + FarEndWatch::kQuick);
    const int quick = LooksBetween(watch, open, open + FarEndWatch::kQuickFor);
    EXPECT_EQ(quick, 19) << "every 0.1 s for the two seconds after the open";
    // An hour of silence afterwards: the look at the end of the two seconds, then none.
    EXPECT_EQ(LooksBetween(watch, open + FarEndWatch::kQuickFor, open + 3600s), 1);
    EXPECT_EQ(watch.nextLook(), std::nullopt);
    // The next open stirs it again, with a look at once and the quick ones after it.
    watch.stir(open + 3600s);
    watch.looked(open + 3600s, false);
    EXPECT_EQ(LooksBetween(watch, open + 3600s, open + 3700s), 20);
    EXPECT_EQ(watch.nextLook(), std::nullopt);
}

TEST(FarEndWatch, AChangeKeepsTheLooksQuickAndBytesBringALookAlong) {
    FarEndWatch watch;
    const Time t0 = 10s;
    EXPECT_TRUE(watch.lookWithBytes(t0)) << "the first bytes always bring a look";
    watch.looked(t0, false);  // this port's own settings changed: one look, and no more
    EXPECT_EQ(watch.nextLook(), std::nullopt) << "nothing stirred it";
    // Bytes pass: a look goes with them, no more often than every 0.1 s.
    EXPECT_FALSE(watch.lookWithBytes(t0 + 50ms));
    EXPECT_TRUE(watch.lookWithBytes(t0 + 100ms));
    watch.looked(t0 + 100ms, true);  // it found the far end's rate changed
    EXPECT_EQ(watch.nextLook(), t0 + 200ms) << "a change is often followed by another";
    watch.looked(t0 + 2s, false);
    EXPECT_EQ(watch.nextLook(), t0 + 2100ms);
    watch.looked(t0 + 2100ms + 1ms, false);
    EXPECT_EQ(watch.nextLook(), std::nullopt) << "two seconds after the change";
    EXPECT_TRUE(watch.lookWithBytes(t0 + 3600s)) << "bytes after the silence bring a look";
}

}  // namespace
}  // namespace quelt
