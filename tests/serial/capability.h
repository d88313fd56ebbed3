#pragma once
// Runs a piece of a test as a process without one capability runs: the capability leaves the calling
// thread's effective set for the object's life and comes back after. For root, so that a test of
// what an ordinary user meets (an exclusive terminal refusing the open) runs here too; a process
// that lacks the capability anyway has nothing to take.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quelt::test {

class WithoutCapability {
public:
    explicit WithoutCapability(int capability) {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[capability / 32].effective &= ~(1u << (capability % 32));
        taken_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutCapability() {
        if (taken_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutCapability(const WithoutCapability&) = delete;
    WithoutCapability& operator=(const WithoutCapability&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool taken_ = false;
};

}  // namespace quelt::test
