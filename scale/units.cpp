#include "scale/units.h"

#include <algorithm>
#include <array>

#include "encoding/number_text.h"

namespace quelt::scale {

namespace {

constexpr std::array<std::string_view, 4> kUnitNames{"lb", "kg", "g", "oz"};

}  // namespace

std::int64_t PowerOfTen(int exponent) {
    std::int64_t p = 1;
    for (int i = 0; i < exponent; ++i) {
        p *= 10;
    }
    return p;
}

std::string_view UnitName(Unit unit) {
    return kUnitNames[static_cast<std::size_t>(unit)];
}

std::optional<Unit> UnitFromName(std::string_view name) {
    for (std::size_t i = 0; i < kUnitNames.size(); ++i) {
        if (kUnitNames[i] == name) {
            return static_cast<Unit>(i);
        }
    }
    return std::nullopt;
}

std::string RightAligned(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

std::string LeftAligned(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.resize(width, ' ');
    }
    return text;
}

std::string ZeroPaddedCounts(std::int64_t counts, int decimals, int minDigits) {
    const std::uint64_t magnitude =
        counts < 0 ? 0 - static_cast<std::uint64_t>(counts) : static_cast<std::uint64_t>(counts);
    std::string digits = std::to_string(magnitude);
    const auto wanted = static_cast<std::size_t>(std::max(minDigits, decimals + 1));
    if (digits.size() < wanted) {
        digits.insert(0, wanted - digits.size(), '0');
    }
    if (decimals > 0) {
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return digits;
}

std::string FormatCounts(std::int64_t counts, int decimals) {
    std::string text = ZeroPaddedCounts(counts, decimals, 1);
    if (counts < 0) {
        text.insert(0, 1, '-');
    }
    return text;
}

std::optional<std::int64_t> CountsFromText(std::string_view text, int decimals) {
    // A bound far beyond any scale keeps every later product of counts inside 64 bits.
    constexpr std::int64_t kLimit = 1'000'000'000'000LL;
    return RoundedNumberFromText(text, decimals, -kLimit, kLimit);
}

std::int64_t FineFromMicros(std::int64_t micros, int decimals) {
    const int dropped = 6 - (decimals + 2);
    if (dropped <= 0) {
        return micros * PowerOfTen(-dropped);
    }
    return RoundToMultiple(micros, PowerOfTen(dropped)) / PowerOfTen(dropped);
}

std::int64_t RoundToMultiple(std::int64_t value, std::int64_t step) {
    const std::int64_t half = step / 2;
    if (value >= 0) {
        return (value + half) / step * step;
    }
    return -((-value + half) / step * step);
}

}  // namespace quelt::scale
