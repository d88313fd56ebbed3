#pragma once
// The name of a byte read straight from the name table, so that the properties do not lean on the
// lookup function under test.

#include <string_view>

#include "encoding/control_names.h"

namespace quelt::fuzz {

inline std::string_view NameFromTable(unsigned char code) {
    for (const auto& row : kControlNames) {
        if (row.code == code)
            return row.name;
    }
    return {};
}

}  // namespace quelt::fuzz
