#include "encoding/control_names.h"

namespace quelt {

namespace {

// Codes 128 to 255 have no names, so a table indexed by the low 7 bits is enough.
constexpr std::array<std::string_view, 128> BuildNameByCode() {
    std::array<std::string_view, 128> byCode{};
    for (const ControlName& row : kControlNames) {
        byCode[row.code] = row.name;
    }
    return byCode;
}

constexpr std::array<std::string_view, 128> kNameByCode = BuildNameByCode();

}  // namespace

std::string_view ControlNameOf(unsigned char code) {
    return code < kNameByCode.size() ? kNameByCode[code] : std::string_view{};
}

}  // namespace quelt
