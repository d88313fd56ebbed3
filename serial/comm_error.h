#pragma once
// The one error type of the serial control: which device and why.

#include <stdexcept>
#include <string>

namespace quelt {

class CommError : public std::runtime_error {
public:
    CommError(std::string device, std::string reason);
    const std::string& device() const { return device_; }
    const std::string& reason() const { return reason_; }

private:
    std::string device_;
    std::string reason_;
};

}  // namespace quelt
