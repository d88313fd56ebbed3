// The receive queue on its own: bytes put in by appends and by reads into its room, taken out by
// Input in pieces of every size, against a plain text of what went in. The room a read was given
// and did not fill never shows up as bytes, also where the buffer kept its size from a larger read
// or moved what was waiting to its front.

#include "serial/receive_queue.h"

#include <gtest/gtest.h>

#include <QObject>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "qt_pump.h"

namespace quelt {
namespace {

class ReceiveQueueTest : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }

    QObject context_;
    std::function<void()> onComm_;
};

std::string Pattern(std::mt19937& rng, std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

TEST_F(ReceiveQueueTest, WhatIsTakenIsWhatCameInOrderWhateverTheRoomAndThePieces) {
    ReceiveQueue queue(&context_, onComm_);
    std::mt19937 rng(19);
    std::string in;   // everything put in
    std::string out;  // everything taken
    for (int step = 0; step < 6000; ++step) {
        const int what = static_cast<int>(rng() % 8);
        if (what < 2) {
            const std::string bytes = Pattern(rng, rng() % 3000);
            queue.append(bytes);
            in += bytes;
        } else if (what < 4) {
            // A read offered a room of up to 70 KiB that brings fewer bytes, or none, or fails.
            const std::size_t room = 1 + rng() % (70 * 1024);
            const int kind = static_cast<int>(rng() % 8);
            const long brings = kind == 0 ? -1
                                : kind == 1
                                    ? static_cast<long>(room)
                                    : static_cast<long>(rng() % std::min<std::size_t>(room + 1, 6000));
            const std::string bytes = Pattern(rng, brings > 0 ? static_cast<std::size_t>(brings) : 0);
            const auto got = queue.appendRead(room, [&](char* into, std::size_t offered) -> long {
                EXPECT_EQ(offered, room);
                std::memcpy(into, bytes.data(), bytes.size());
                // The rest of the room is the read's to scribble on: none of it may count.
                if (bytes.size() < offered)
                    std::memset(into + bytes.size(), '#', offered - bytes.size());
                return brings;
            });
            EXPECT_EQ(got, brings);
            in += bytes;
        } else {
            const auto len = static_cast<std::int16_t>(what == 7 ? 0 : 1 + rng() % 20000);
            const std::size_t before = out.size();
            const auto waiting = queue.waiting();
            if (what == 6)
                out += queue.take(len);
            else
                queue.takeInto(out, len);
            const std::size_t want =
                len == 0 ? static_cast<std::size_t>(waiting) : std::min<std::size_t>(waiting, len);
            ASSERT_EQ(out.size() - before, want) << "step " << step;
            ASSERT_EQ(std::string_view(out).substr(before), std::string_view(in).substr(before, want))
                << "step " << step;
        }
        ASSERT_EQ(queue.waiting(), static_cast<std::int64_t>(in.size() - out.size())) << "step " << step;
    }
    ASSERT_EQ(out, std::string_view(in).substr(0, out.size()));
    queue.takeInto(out, 0);
    EXPECT_EQ(out, in);
    EXPECT_EQ(queue.waiting(), 0);
}

TEST_F(ReceiveQueueTest, ANewOpenForgetsWhatWaitedAndTheRoomStaysEmpty) {
    ReceiveQueue queue(&context_, onComm_);
    queue.appendRead(64 * 1024, [](char* into, std::size_t room) -> long {
        std::memset(into, 'a', room);
        return static_cast<long>(room);
    });
    queue.clear();
    EXPECT_EQ(queue.waiting(), 0);
    EXPECT_EQ(queue.take(0), "");
    queue.appendRead(64 * 1024, [](char* into, std::size_t) -> long {
        std::memcpy(into, "xy", 2);
        return 2;
    });
    queue.append("z");
    EXPECT_EQ(queue.take(0), "xyz");
}

}  // namespace
}  // namespace quelt
