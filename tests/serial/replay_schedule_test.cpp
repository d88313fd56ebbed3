// A replay's timing on a fake clock: chunks due at their scaled times, loops, the skip rule against a
// line that fills, and a log block fed at the line's rate to the real pacer.

#include "serial/replay_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "serial/line_pacer.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using Time = ReplaySchedule::Time;

const LineSettings k9600{9600, 'N', 8, 1};  // 960 characters a second; a write may leave 960 waiting
const Time kStart = 1000s;

// What an idle line takes from the schedule at `now`.
std::vector<std::string> TakeAll(ReplaySchedule& s, Time now) {
    std::vector<std::string> out;
    while (const std::string* piece = s.next(now, 0)) {
        out.push_back(*piece);
    }
    return out;
}

// The due times of the first `n` pieces, and their texts, as an idle line sees them.
std::vector<std::pair<Time, std::string>> DueTimes(ReplaySchedule& s, std::size_t n) {
    std::vector<std::pair<Time, std::string>> due;
    Time now = kStart;
    while (due.size() < n) {
        const auto wake = s.wakeAt(now, 0);
        if (!wake) {
            break;
        }
        // Nothing comes a nanosecond before the time.
        EXPECT_EQ(s.next(*wake - 1ns, 0), nullptr);
        now = *wake;
        const std::string* piece = s.next(now, 0);
        if (!piece) {
            ADD_FAILURE() << "nothing at the wake-up time";
            break;
        }
        due.emplace_back(now - kStart, *piece);
    }
    return due;
}

TEST(ReplayScheduleTest, ChunksAreDueAtTheirTimesOverTheSpeed) {
    const std::vector<TimedChunk> chunks{{0, "a"}, {1500, "b"}, {1500, "c"}, {250'000, "d"}};
    const struct {
        double speed;
        std::vector<std::pair<Time, std::string>> due;
    } cases[] = {
        {1.0, {{0ns, "a"}, {1500us, "b"}, {1500us, "c"}, {250ms, "d"}}},
        {2.0, {{0ns, "a"}, {750us, "b"}, {750us, "c"}, {125ms, "d"}}},
        {0.5, {{0ns, "a"}, {3ms, "b"}, {3ms, "c"}, {500ms, "d"}}},
        {3.0, {{0ns, "a"}, {500us, "b"}, {500us, "c"}, {83'333'333ns, "d"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ReplaySchedule s(chunks, k9600, {c.speed, false, std::nullopt});
        s.start(kStart);
        EXPECT_EQ(DueTimes(s, 10), c.due);
        EXPECT_TRUE(s.finished());
        EXPECT_FALSE(s.wakeAt(kStart + 1s, 0));
        EXPECT_EQ(s.sent(), 4);
        EXPECT_EQ(s.skipped(), 0);
    }
}

TEST(ReplayScheduleTest, ALoopStartsEachPassAtTheCapturesEnd) {
    const std::vector<TimedChunk> chunks{{100'000, "ab"}, {300'000, "c"}};
    const struct {
        const char* name;
        std::optional<std::int64_t> end;
        LineSettings line;
        double speed;
        Time pass;
    } cases[] = {
        {"the end line", 1'000'000, k9600, 1.0, 1s},
        {"the last chunk without one", std::nullopt, k9600, 1.0, 300ms},
        {"scaled with the speed", 1'000'000, k9600, 4.0, 250ms},
        // 300,N,8,1 takes 100 ms for the three bytes: longer than a pass of 60 ms.
        {"never shorter than the line takes", 300'000, {300, 'N', 8, 1}, 5.0, 100ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplaySchedule s(chunks, c.line, {c.speed, true, c.end});
        s.start(kStart);
        const auto due = DueTimes(s, 6);
        ASSERT_EQ(due.size(), 6u);
        for (std::size_t i = 2; i < due.size(); ++i) {
            EXPECT_EQ(due[i].first, due[i - 2].first + c.pass) << i;
            EXPECT_EQ(due[i].second, due[i - 2].second);
        }
        EXPECT_EQ(s.passes(), 3);
        EXPECT_FALSE(s.finished());
    }
    // Bytes all at one time loop at the line's rate: 10 bytes at 9600 baud are a pass of 10.42 ms.
    ReplaySchedule burst({{0, std::string(10, 'x')}}, k9600, {1.0, true, std::nullopt});
    burst.start(kStart);
    const auto due = DueTimes(burst, 3);
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[1].first, 10'416'667ns);
    EXPECT_EQ(due[2].first, 2 * 10'416'667ns);
}

TEST(ReplayScheduleTest, AChunkTheLineCannotTakeIsSkippedWhole) {
    // 9600,N,8,1 may hold 960 characters: 900 waiting take 60 more, not 61. An idle line takes any.
    const struct {
        std::int64_t waiting;
        std::size_t size;
        bool sent;
    } cases[] = {
        {900, 60, true}, {900, 61, false}, {0, 5000, true}, {1, 960, false}, {960, 1, false}, {959, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.waiting) + " + " + std::to_string(c.size));
        ReplaySchedule s({{0, std::string(c.size, 'x')}, {10, "y"}}, k9600, {});
        s.start(kStart);
        const std::string* piece = s.next(kStart, c.waiting);
        if (c.sent) {
            ASSERT_NE(piece, nullptr);
            EXPECT_EQ(piece->size(), c.size);
        } else {
            EXPECT_EQ(piece, nullptr);  // skipped, and the next chunk is not due yet
        }
        EXPECT_EQ(s.sent(), c.sent ? 1 : 0);
        EXPECT_EQ(s.skipped(), c.sent ? 0 : 1);
        EXPECT_EQ(s.wakeAt(kStart, 0), kStart + 10us);
    }
}

TEST(ReplayScheduleTest, AfterAStallTheDueChunksGoInOrderUntilTheLineIsFull) {
    // 20 chunks of 100 bytes 10 ms apart; at 185 ms, after a stall, the first 19 are due at once. The
    // line carries nothing meanwhile, as with a far end that stalled.
    std::vector<TimedChunk> chunks;
    for (int i = 0; i < 20; ++i) {
        chunks.push_back({i * 10'000, std::string(100, static_cast<char>('a' + i))});
    }
    ReplaySchedule s(chunks, k9600, {});
    s.start(kStart);
    std::int64_t waiting = 0;
    std::string written;
    while (const std::string* piece = s.next(kStart + 185ms, waiting)) {
        written += *piece;
        waiting += static_cast<std::int64_t>(piece->size());
    }
    // The first goes to an idle line; eight more fit under 960; the other ten due by then are skipped.
    EXPECT_EQ(written.size(), 900u);
    EXPECT_EQ(written.front(), 'a');
    EXPECT_EQ(written.back(), 'i');
    EXPECT_EQ(s.sent(), 9);
    EXPECT_EQ(s.skipped(), 10);
    EXPECT_FALSE(s.finished());
    // The one not due yet waits for its time; the line refusing it counts as a skip too.
    EXPECT_EQ(s.wakeAt(kStart + 185ms, waiting), kStart + 190ms);
    EXPECT_EQ(s.next(kStart + 189ms, 0), nullptr);
    ASSERT_NE(s.next(kStart + 190ms, 0), nullptr);
    s.refused();
    EXPECT_EQ(s.sent(), 9);
    EXPECT_EQ(s.skipped(), 11);
    EXPECT_TRUE(s.finished());
}

TEST(ReplayScheduleTest, ALogBlockGoesAtTheLinesRateWithNothingSkipped) {
    std::string block;
    for (int i = 0; i < 5000; ++i) {
        block.push_back(static_cast<char>(i * 7));
    }
    for (const LineSettings& line : {k9600, LineSettings{300, 'E', 7, 1}, LineSettings{115200, 'N', 8, 1}}) {
        SCOPED_TRACE(line.baud);
        // The line goes as the real pacer lets it; the caller sleeps until wakeAt, at least 1 ms.
        ReplaySchedule s = ReplaySchedule::AtLineRate(block, line, false);
        LinePacer pacer(line);
        Time now = kStart;
        s.start(now);
        std::string onLine;
        std::string queued;
        Time lastByte{};
        int wakes = 0;
        while (!s.finished() || !queued.empty()) {
            const std::int64_t n = pacer.due(now, static_cast<std::int64_t>(queued.size()));
            pacer.sent(n);
            onLine += queued.substr(0, static_cast<std::size_t>(n));
            queued.erase(0, static_cast<std::size_t>(n));
            if (n > 0 && queued.empty()) {
                lastByte = now;
                // Emptied while pieces are left: the line ran dry between two of them.
                EXPECT_TRUE(s.finished()) << "dry at " << (now - kStart).count() << " ns";
            }
            while (const std::string* piece = s.next(now, static_cast<std::int64_t>(queued.size()))) {
                EXPECT_LE(static_cast<std::int64_t>(queued.size() + piece->size()), PendingBound(line));
                if (queued.empty()) {
                    pacer.begin(now);
                }
                queued += *piece;
            }
            const auto wake = s.wakeAt(now, static_cast<std::int64_t>(queued.size()));
            now = wake ? std::max(*wake, now + 1ms) : now + 1ms;
            ++wakes;
        }
        EXPECT_EQ(onLine, block);
        EXPECT_EQ(s.skipped(), 0);
        // The whole block took its line time, give or take the last wake-up: the first byte went at
        // once, the last one when the line had carried the 4999 before it.
        const double seconds = std::chrono::duration<double>(lastByte - kStart).count();
        EXPECT_NEAR(seconds, 4999.0 * BitsPerChar(line) / line.baud, 0.0011);
        EXPECT_LT(wakes, 5000);
    }
}

TEST(ReplayScheduleTest, TheLatestTimeAtTheSlowestSpeedIsHeldNotWrappedRound) {
    constexpr std::int64_t kLatest = 1'000'000'000'000'000;  // a capture's latest time, in microseconds
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    const struct {
        std::int64_t micros;
        double speed;
        std::optional<std::int64_t> ns;
    } cases[] = {
        {kLatest, 1.0, ReplaySchedule::kMaxDueNs},
        {kLatest, 1000.0, 1'000'000'000'000'000},
        {1'000'000'000'000, 0.001, ReplaySchedule::kMaxDueNs},  // the latest 0.001 reaches
        {1'000'000'000'001, 0.001, std::nullopt},
        {10'000'000'000'000, 0.001, std::nullopt},  // where the due time wrapped round before
        {kLatest, 0.001, std::nullopt},
        {kMost / 1000 + 1, 1.0, std::nullopt},
        {kMost, 0.001, std::nullopt},
        {1, 0.001, 1'000'000},
        {0, 0.001, 0},
        {1, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.micros) + " at " + std::to_string(c.speed));
        const std::optional<std::int64_t> ns = ReplaySchedule::DueNs(c.micros, c.speed);
        ASSERT_EQ(ns.has_value(), c.ns.has_value());
        // 0.001 has no exact double: the time is the nearest whole nanosecond to what it gives.
        if (ns) {
            EXPECT_NEAR(static_cast<double>(*ns), static_cast<double>(*c.ns),
                        1e-15 * static_cast<double>(*c.ns));
        }
    }

    // A replay that gets such a chunk all the same holds it at the furthest it waits, or at the
    // largest time the clock counts when that comes first: it never goes out at once.
    for (const Time start : {kStart, Time{kMost - ReplaySchedule::kMaxDueNs / 2}}) {
        SCOPED_TRACE(start.count());
        for (const bool loop : {false, true}) {
            ReplaySchedule s({{0, "a"}, {kLatest, "b"}}, k9600, {0.001, loop, kLatest});
            s.start(start);
            EXPECT_EQ(TakeAll(s, start), std::vector<std::string>{"a"});
            const auto wake = s.wakeAt(start, 0);
            ASSERT_TRUE(wake);
            const bool held = start.count() > kMost - ReplaySchedule::kMaxDueNs;
            EXPECT_EQ(wake->count(), held ? kMost : start.count() + ReplaySchedule::kMaxDueNs);
            EXPECT_TRUE(TakeAll(s, *wake - 1ns).empty());
            if (!held) {
                // The next pass begins where the capture ends, with "a" at once.
                const std::vector<std::string> due =
                    loop ? std::vector<std::string>{"b", "a"} : std::vector<std::string>{"b"};
                EXPECT_EQ(TakeAll(s, *wake), due);
            }
        }
    }
}

TEST(ReplayScheduleTest, NothingToSendAndBadSpeeds) {
    ReplaySchedule empty({{0, ""}}, k9600, {1.0, true, std::nullopt});
    empty.start(kStart);
    EXPECT_TRUE(empty.finished());
    EXPECT_TRUE(TakeAll(empty, kStart + 1s).empty());
    EXPECT_FALSE(empty.wakeAt(kStart, 0));
    ReplaySchedule nothing = ReplaySchedule::AtLineRate("", k9600, true);
    nothing.start(kStart);
    EXPECT_TRUE(nothing.finished());
    for (const double speed : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_THROW(ReplaySchedule({{0, "a"}}, k9600, {speed, false, std::nullopt}), std::invalid_argument);
    }
}

}  // namespace
}  // namespace quelt
