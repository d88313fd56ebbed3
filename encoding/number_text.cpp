#include "encoding/number_text.h"

#include <charconv>
#include <limits>

namespace quelt {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Appends one decimal digit to a magnitude; false once it no longer fits in 64 bits, which puts
// the number outside every range a caller can ask for.
bool PushDigit(std::uint64_t& magnitude, char digit) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const auto d = static_cast<std::uint64_t>(digit - '0');
    if (magnitude > (kMax - d) / 10) {
        return false;
    }
    magnitude = magnitude * 10 + d;
    return true;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::int64_t> RoundedNumberFromText(std::string_view text, int scaleDigits, std::int64_t min,
                                                  std::int64_t max) {
    if (scaleDigits < 0) {
        return std::nullopt;
    }
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) {
        return std::nullopt;
    }
    for (const std::string_view part : {whole, fraction}) {
        for (const char c : part) {
            if (!IsDigit(c)) {
                return std::nullopt;
            }
        }
    }

    // The scaled value is the whole digits followed by the first scaleDigits fraction digits (padded
    // with zeros); the remaining fraction digits only decide the rounding.
    std::uint64_t magnitude = 0;
    for (const char c : whole) {
        if (!PushDigit(magnitude, c)) {
            return std::nullopt;
        }
    }
    const auto scale = static_cast<std::size_t>(scaleDigits);
    for (std::size_t k = 0; k < scale; ++k) {
        if (!PushDigit(magnitude, k < fraction.size() ? fraction[k] : '0')) {
            return std::nullopt;
        }
    }
    const std::string_view rest = scale < fraction.size() ? fraction.substr(scale) : std::string_view{};
    if (!rest.empty()) {
        const bool aboveHalf = rest.front() > '5' || (rest.front() == '5' && rest.find_first_not_of('0', 1) !=
                                                                                 std::string_view::npos);
        const bool exactHalf = rest.front() == '5' && !aboveHalf;
        if (aboveHalf || (exactHalf && magnitude % 2 == 1)) {
            if (magnitude == std::numeric_limits<std::uint64_t>::max()) {
                return std::nullopt;
            }
            ++magnitude;
        }
    }

    // Ties go to the even magnitude, which is the even value whatever the sign.
    constexpr auto kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::int64_t value = 0;
    if (negative) {
        if (magnitude > kMaxPositive + 1) {
            return std::nullopt;
        }
        value = magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(magnitude);
    } else {
        if (magnitude > kMaxPositive) {
            return std::nullopt;
        }
        value = static_cast<std::int64_t>(magnitude);
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> WholeNumberFromText(std::string_view text, std::int64_t min, std::int64_t max) {
    std::int64_t value = 0;
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace quelt
