// One schedule of wake-ups for many sessions: wakes of sessions counted from one moment that fall
// in the same millisecond come in one firing of the timer, a session woken runs its own next wake,
// and one that stops or goes is not woken.

#include "session/shared_wakes.h"

#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <memory>
#include <vector>

#include "tests/serial/qt_pump.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::PumpFor;
using test::PumpUntil;

TEST(SharedWakes, WakesOfOneMillisecondComeInOneFiring) {
    App();
    QObject context;
    SharedWakes wakes(&context);
    const auto origin = SharedWakes::Clock::now();
    std::vector<std::unique_ptr<SessionTimers>> timers;
    std::vector<int> woken(50, 0);
    for (int i = 0; i < 50; ++i) {
        timers.push_back(wakes.timersFrom(origin));
        timers.back()->onWake = [&woken, i] { ++woken[i]; };
    }
    // Armed one after another, as sessions do in one pass, for the same millisecond of their count;
    // half of them most of a millisecond later, as a pass over many scales takes its time.
    const auto target =
        std::chrono::floor<std::chrono::milliseconds>(SharedWakes::Clock::now() - origin) + 30ms;
    for (std::size_t i = 0; i < timers.size(); ++i) {
        if (i == timers.size() / 2) {
            const auto until = SharedWakes::Clock::now() + 600us;
            while (SharedWakes::Clock::now() < until) {
            }
        }
        timers[i]->armWake(target -
                           std::chrono::floor<std::chrono::milliseconds>(SharedWakes::Clock::now() - origin));
    }
    EXPECT_EQ(wakes.armed(), 50u);
    ASSERT_TRUE(PumpUntil([&] { return wakes.armed() == 0; }));
    EXPECT_EQ(wakes.fired(), 1);
    EXPECT_EQ(woken, std::vector<int>(50, 1));
}

TEST(SharedWakes, AWakeArmsTheNextAndAStoppedOrGoneSessionIsNotWoken) {
    App();
    QObject context;
    SharedWakes wakes(&context);
    const auto origin = SharedWakes::Clock::now();
    auto ticking = wakes.timersFrom(origin);
    auto stopped = wakes.timersFrom(origin);
    auto gone = wakes.timersFrom(origin);
    int ticks = 0;
    int others = 0;
    ticking->onWake = [&] {
        if (++ticks < 5)
            ticking->armWake(5ms);
    };
    stopped->onWake = [&] { ++others; };
    gone->onWake = [&] { ++others; };
    ticking->armWake(5ms);
    stopped->armWake(10ms);
    gone->armWake(10ms);
    stopped->stopWake();
    gone.reset();
    ASSERT_TRUE(PumpUntil([&] { return ticks == 5; }));
    PumpFor(30ms);
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(wakes.armed(), 0u);
}

TEST(SharedWakes, ASessionWokenInTheSameFiringAsOneThatEndsItIsLeftOut) {
    App();
    QObject context;
    SharedWakes wakes(&context);
    const auto origin = SharedWakes::Clock::now();
    std::unique_ptr<SessionTimers> first = wakes.timersFrom(origin);
    std::unique_ptr<SessionTimers> second = wakes.timersFrom(origin);
    int secondWoken = 0;
    // Whichever wakes first drops the other; the other must not run after it went.
    first->onWake = [&] { second.reset(); };
    second->onWake = [&] {
        ++secondWoken;
        first.reset();
    };
    const auto at = std::chrono::floor<std::chrono::milliseconds>(SharedWakes::Clock::now() - origin) + 10ms;
    first->armWake(at - std::chrono::floor<std::chrono::milliseconds>(SharedWakes::Clock::now() - origin));
    second->armWake(at - std::chrono::floor<std::chrono::milliseconds>(SharedWakes::Clock::now() - origin));
    ASSERT_TRUE(PumpUntil([&] { return wakes.armed() == 0 && wakes.fired() == 1; }));
    PumpFor(20ms);
    EXPECT_TRUE(first == nullptr || second == nullptr);
    EXPECT_LE(secondWoken, 1);
}

}  // namespace
}  // namespace quelt
