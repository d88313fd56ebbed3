#include "serial/device_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

namespace quelt {

namespace {

// One read's room: more than a terminal hands over in one read (its 4 KiB input buffer and what
// the kernel moves into it while the read goes on).
constexpr std::size_t kReadBlock = 64 * 1024;

}  // namespace

DeviceReader::DeviceReader(int fd, std::function<void()> wake) : fd_(fd), wake_(std::move(wake)) {
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        ::close(stopFd_);
        throw;
    }
}

DeviceReader::~DeviceReader() {
    stop();
    ::close(stopFd_);
}

void DeviceReader::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomFreed_.notify_all();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopFd_, &one, sizeof one);
    thread_.join();
}

std::size_t DeviceReader::waiting() {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

DeviceReader::Taken DeviceReader::take(const std::function<void(std::string_view)>& sink) {
    std::lock_guard lock(mutex_);
    const bool wasFull = waiting_.size() >= kMaxWaiting;
    if (!waiting_.empty())
        sink(waiting_);
    waiting_.clear();  // keeps its room for the next reads
    if (wasFull)
        roomFreed_.notify_all();
    return {ended_, error_};
}

void DeviceReader::finish(int error) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        error_ = error;
    }
    wake_();
}

void DeviceReader::run() {
    std::vector<char> block(kReadBlock);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    bool hungUp = false;  // the last poll saw the device hang up
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            roomFreed_.wait(lock, [this] { return stopping_ || waiting_.size() < kMaxWaiting; });
            if (stopping_)
                return;
        }
        const ssize_t got = ::read(fd_, block.data(), block.size());
        if (got > 0) {
            hungUp = false;
            bool wasEmpty = false;
            {
                std::lock_guard lock(mutex_);
                wasEmpty = waiting_.empty();
                waiting_.append(block.data(), static_cast<std::size_t>(got));
            }
            if (wasEmpty)
                wake_();
            // A read that did not fill the block emptied the terminal's buffer: the next bytes
            // are not there yet, so wait for them rather than read nothing first.
            if (static_cast<std::size_t>(got) == block.size())
                continue;
        } else {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return finish(errno);
            // Nothing there. A terminal in raw mode reads 0 then, as a hung-up one does for good;
            // only a poll that saw the hang-up before tells the end apart.
            if (hungUp)
                return finish(0);
        }
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return finish(errno);
        if (fds[1].revents != 0)
            return;
        hungUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

}  // namespace quelt
