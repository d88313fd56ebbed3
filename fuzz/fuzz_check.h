#pragma once
// A broken property must stop the fuzzer the way a crash does, so that libFuzzer keeps the input
// as an artifact; the message says which property it was.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quelt::fuzz {

inline void Check(bool holds, const char* property) {
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline std::string_view AsText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace quelt::fuzz
