#pragma once
// Reads a device on a thread of its own, as `cat` does: the next read starts as soon as the last
// one returned, not when the event loop has handled what it brought. Under a flood the event thread
// then takes tens or hundreds of kilobytes at a time while the kernel's small terminal buffer keeps
// being emptied. What is read waits here, in order, until the event thread takes it; at most
// kMaxWaiting bytes wait, after which the thread stops reading and the kernel holds the rest back,
// as it does for a reader that is busy.
//
// The thread ends at the device's end: end of file (a hung-up terminal) or a read error (EIO from a
// pty whose far end closed, a USB adapter pulled). Everything read before it stays to be taken.
// No Qt here: the owner is told through `wake`, from the reader's thread.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace quelt {

class DeviceReader {
public:
    static constexpr std::size_t kMaxWaiting = 1 << 20;

    // Starts reading `fd` (non-blocking, borrowed: it must stay open until stop() returns).
    // `wake` is called on the reader's thread each time bytes arrive into an empty buffer and when
    // the device ends; it must not call back into the reader.
    DeviceReader(int fd, std::function<void()> wake);
    DeviceReader(const DeviceReader&) = delete;
    DeviceReader& operator=(const DeviceReader&) = delete;
    ~DeviceReader();

    // Ends the thread and waits for it; what it read stays to be taken. Idempotent.
    void stop();

    // How many bytes wait to be taken.
    std::size_t waiting();

    struct Taken {
        bool ended = false;  // the device ended; nothing more will arrive
        int error = 0;       // errno of the read that ended it; 0 for end of file
    };
    // Hands everything waiting to `sink` (in one piece, while the reader waits) and reports whether
    // the device has ended.
    Taken take(const std::function<void(std::string_view)>& sink);

private:
    void run();
    void finish(int error);

    int fd_;
    int stopFd_ = -1;  // an eventfd that ends the thread's poll
    std::function<void()> wake_;

    std::mutex mutex_;
    std::condition_variable roomFreed_;
    std::string waiting_;
    bool ended_ = false;
    int error_ = 0;
    bool stopping_ = false;

    std::thread thread_;  // last: starts once every member above is ready
};

}  // namespace quelt
