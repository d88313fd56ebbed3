#pragma once
// Byte strings for tests: written the way the layouts are documented (hexadecimal bytes separated by
// spaces), or random bytes of every value, the same for the same seed.

#include <random>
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

inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xff);
    return s;
}

}  // namespace quelt::test
