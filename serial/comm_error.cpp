#include "serial/comm_error.h"

#include <utility>

namespace quelt {

CommError::CommError(std::string device, std::string reason)
    : std::runtime_error(device + ": " + reason), device_(std::move(device)), reason_(std::move(reason)) {}

}  // namespace quelt
