// The virtual port's pace timer: fires once at its deadline (at once for one long past), never after
// a stop, and a new start replaces the old deadline.

#include "serial/deadline_timer.h"

#include <gtest/gtest.h>

#include <QObject>
#include <chrono>

#include "qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::PumpFor;
using test::PumpUntil;

DeadlineTimer::Time Now() {
    return std::chrono::duration_cast<DeadlineTimer::Time>(
        std::chrono::steady_clock::now().time_since_epoch());
}

TEST(DeadlineTimer, FiresOnceAtItsDeadlineAndNeverAfterAStop) {
    App();
    QObject context;
    int fired = 0;
    DeadlineTimer timer(&context, [&] { ++fired; });
    EXPECT_FALSE(timer.isActive());

    const auto deadline = Now() + 3ms;
    timer.start(deadline);
    EXPECT_TRUE(timer.isActive());
    ASSERT_TRUE(PumpUntil([&] { return fired > 0; }, 5s));
    EXPECT_GE(Now(), deadline) << "never early";
    EXPECT_FALSE(timer.isActive());
    PumpFor(30ms);
    EXPECT_EQ(fired, 1) << "one shot";

    timer.start(Now() - 10s);  // long past: at once
    ASSERT_TRUE(PumpUntil([&] { return fired == 2; }, 5s));

    timer.start(Now() + 5ms);
    timer.stop();
    EXPECT_FALSE(timer.isActive());
    PumpFor(40ms);
    EXPECT_EQ(fired, 2) << "stopped";

    // A new start replaces the deadline: one firing, at the new one.
    timer.start(Now() + 10s);
    timer.start(Now() + 2ms);
    ASSERT_TRUE(PumpUntil([&] { return fired == 3; }, 5s));
    PumpFor(30ms);
    EXPECT_EQ(fired, 3);
}

}  // namespace
}  // namespace quelt
