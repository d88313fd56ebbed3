#include "serial/com_map.h"

namespace quelt {

std::string ComMap::deviceOf(int n) const {
    if (n < 1 || n > static_cast<int>(devices.size()))
        return {};
    return devices[static_cast<std::size_t>(n - 1)];
}

}  // namespace quelt
