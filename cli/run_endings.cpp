#include "cli/run_endings.h"

#include <limits>

#include "encoding/number_text.h"

namespace quelt {

std::optional<std::int64_t> RunMsFromText(std::string_view text) {
    return RoundedNumberFromText(text, 3, 1, std::numeric_limits<int>::max());
}

std::optional<std::int64_t> RunCountFromText(std::string_view text) {
    return WholeNumberFromText(text, 1, std::numeric_limits<std::int64_t>::max());
}

}  // namespace quelt
