#pragma once
// The one error type of the serial control: which device and why.

#include <string>

#include "encoding/failure.h"

namespace quelt {

class CommError : public Failure {
public:
    CommError(std::string device, std::string reason) : Failure(std::move(device), std::move(reason)) {}
    const std::string& device() const { return subject(); }
};

}  // namespace quelt
