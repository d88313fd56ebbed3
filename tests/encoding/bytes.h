#pragma once
// Byte strings written the way the layouts are documented: hexadecimal bytes separated by spaces.

#include <string>
#include <string_view>

namespace quelt::test {

inline std::string Hex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

}  // namespace quelt::test
