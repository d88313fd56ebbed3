#pragma once
// The one shape of every failure the program reports: what failed (a device, a file) and why.
// The serial control and the receive log each derive their own type from it, so a handler that
// turns either into a message needs no cast to find the reason.

#include <stdexcept>
#include <string>
#include <utility>

namespace quelt {

class Failure : public std::runtime_error {
public:
    Failure(std::string subject, std::string reason)
        : std::runtime_error(subject + ": " + reason),
          subject_(std::move(subject)),
          reason_(std::move(reason)) {}
    const std::string& subject() const { return subject_; }
    const std::string& reason() const { return reason_; }

private:
    std::string subject_;
    std::string reason_;
};

}  // namespace quelt
