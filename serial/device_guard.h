#pragma once
// Our own descriptor on a serial device, held for as long as the control keeps the port open. It
// makes opening exclusive on every path that names the device: another program or another control
// that holds the device (an flock on it, or the terminal's exclusive mode) makes Acquire fail with
// "in use", even for root, for whom the terminal's exclusive mode alone does not stop an open. An
// exclusive mode that no live program stands behind (see serial/exclusive_flag.h) is cleared where
// this process can, and named as left by a program that ended where it cannot.

#include <string>

namespace quelt {

class DeviceGuard {
public:
    DeviceGuard() = default;
    DeviceGuard(const DeviceGuard&) = delete;
    DeviceGuard& operator=(const DeviceGuard&) = delete;
    DeviceGuard(DeviceGuard&& other) noexcept;
    DeviceGuard& operator=(DeviceGuard&& other) noexcept;
    ~DeviceGuard();

    // Opens and locks the device; throws CommError with the device and the reason.
    static DeviceGuard Acquire(const std::string& device);
    void release();
    bool held() const { return fd_ >= 0; }
    // The descriptor (read and write, non-blocking) while held, -1 otherwise.
    int fd() const { return fd_; }

private:
    explicit DeviceGuard(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quelt
