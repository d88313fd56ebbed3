// The device reader against a real pseudo-terminal: everything the far end writes is taken whole
// and in order, at most a bound of it waiting at once; the owner is woken once per batch; the far
// end's close ends the reader with every byte before it kept; stop() ends it however it waits.

#include "serial/device_reader.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pty_pair.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;
using test::PtyPair;

// A slave descriptor set as the serial control sets it: raw, reads that return at once.
int OpenLikeTheControl(const PtyPair& pty) {
    const int fd = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Bytes that no shift or repeat of a piece could pass for: every value, in a long period.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (auto& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return bytes;
}

TEST(DeviceReaderTest, AFloodIsTakenWholeInOrderWithTheBoundHeld) {
    PtyPair pty;
    const int fd = OpenLikeTheControl(pty);
    const std::string sent = Pattern(6 * DeviceReader::kMaxWaiting);
    DeviceReader reader(fd, [] {});
    std::thread writer([&] { EXPECT_TRUE(pty.writeAll(sent)); });

    // A slow taker: the reader fills up to its bound and leaves the rest to the kernel.
    std::string got;
    std::size_t largest = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        reader.take([&](std::string_view piece) {
            largest = std::max(largest, piece.size());
            got.append(piece);
        });
    }
    writer.join();
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
    // One read beyond the bound at most: the reader stops before the next.
    EXPECT_LE(largest, DeviceReader::kMaxWaiting + 64 * 1024);
    ::close(fd);
}

TEST(DeviceReaderTest, TheOwnerIsWokenOnlyWhenBytesArriveIntoAnEmptyBuffer) {
    PtyPair pty;
    const int fd = OpenLikeTheControl(pty);
    std::atomic<int> wakes = 0;
    DeviceReader reader(fd, [&] { ++wakes; });
    std::string got;
    auto takeAll = [&] { reader.take([&](std::string_view piece) { got.append(piece); }); };

    ASSERT_TRUE(pty.writeAll("one"));
    ASSERT_TRUE(WaitUntil([&] { return wakes == 1; }));
    // Read by the reader but not taken: no wake for the next bytes.
    ASSERT_TRUE(pty.writeAll("two"));
    ASSERT_TRUE(WaitUntil([&] { return reader.waiting() == 6; }));
    EXPECT_EQ(wakes, 1);
    takeAll();
    EXPECT_EQ(got, "onetwo");
    ASSERT_TRUE(pty.writeAll("three"));
    ASSERT_TRUE(WaitUntil([&] { return wakes == 2; }));
    takeAll();
    EXPECT_EQ(got, "onetwothree");
    ::close(fd);
}

TEST(DeviceReaderTest, TheFarEndsCloseEndsTheReaderWithEveryByteBeforeItKept) {
    PtyPair pty;
    const int fd = OpenLikeTheControl(pty);
    std::atomic<int> wakes = 0;
    DeviceReader reader(fd, [&] { ++wakes; });
    const std::string sent = Pattern(3000);
    ASSERT_TRUE(pty.writeAll(sent));
    // The kernel drops what the slave had not read when the far end hung up: wait until all of it
    // was read.
    ASSERT_TRUE(WaitUntil([&] { return reader.waiting() == sent.size(); }));
    EXPECT_EQ(wakes, 1);
    pty.closeMaster();
    ASSERT_TRUE(WaitUntil([&] { return wakes >= 2; })) << "the end wakes the owner";

    std::string got;
    const DeviceReader::Taken taken = reader.take([&](std::string_view piece) { got.append(piece); });
    EXPECT_TRUE(taken.ended);
    // A pty whose far end closed reads end of file after its hang-up, or EIO.
    EXPECT_TRUE(taken.error == 0 || taken.error == EIO) << taken.error;
    EXPECT_TRUE(got == sent);
    EXPECT_TRUE(reader.take([](std::string_view) { ADD_FAILURE() << "nothing after the end"; }).ended);
    ::close(fd);
}

TEST(DeviceReaderTest, StopEndsTheReaderWhetherItWaitsForBytesOrForRoom) {
    {
        PtyPair pty;
        const int fd = OpenLikeTheControl(pty);
        DeviceReader reader(fd, [] {});
        std::this_thread::sleep_for(20ms);  // asleep in its poll on a silent line
        reader.stop();
        EXPECT_FALSE(reader.take([](std::string_view) {}).ended) << "a stop is not the device's end";
        ::close(fd);
    }
    {
        PtyPair pty;
        const int fd = OpenLikeTheControl(pty);
        DeviceReader reader(fd, [] {});
        const std::string sent = Pattern(2 * DeviceReader::kMaxWaiting);
        std::thread writer([&] { EXPECT_TRUE(pty.writeAll(sent)); });
        // Full: the reader waits for room, the writer for the kernel's buffer.
        ASSERT_TRUE(WaitUntil([&] { return reader.waiting() >= DeviceReader::kMaxWaiting; }, 30s));
        reader.stop();
        std::string got;
        reader.take([&](std::string_view piece) { got = piece; });
        EXPECT_GE(got.size(), DeviceReader::kMaxWaiting);
        EXPECT_TRUE(got == sent.substr(0, got.size())) << "what it read before the stop stays, in order";
        // The rest is still the kernel's, after the reader's last byte.
        std::string rest;
        char block[65536];
        while (got.size() + rest.size() < sent.size()) {
            const ssize_t n = ::read(fd, block, sizeof block);
            if (n > 0)
                rest.append(block, static_cast<std::size_t>(n));
            else
                std::this_thread::sleep_for(1ms);
        }
        writer.join();
        EXPECT_TRUE(got + rest == sent);
        ::close(fd);
    }
}

}  // namespace
}  // namespace quelt
