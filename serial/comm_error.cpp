#include "serial/comm_error.h"

#include <utility>

namespace quelt {

namespace {

std::string Joined(const std::string& device, const std::string& reason) {
    std::string text;
    text.reserve(device.size() + 2 + reason.size());
    text.append(device).append(": ").append(reason);
    return text;
}

}  // namespace

CommError::CommError(std::string device, std::string reason)
    : std::runtime_error(Joined(device, reason)), device_(std::move(device)), reason_(std::move(reason)) {}

}  // namespace quelt
