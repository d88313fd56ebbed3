#pragma once
// Which device each COM number names.

#include <array>
#include <string>

namespace quelt {

struct ComMap {
    std::array<std::string, 4> devices{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
    // The device of COM n (1 to 4); empty for any other n.
    std::string deviceOf(int n) const;
};

}  // namespace quelt
