#include "scale/units.h"

#include <algorithm>
#include <array>

#include "encoding/number_text.h"

namespace quelt::scale {

namespace {

constexpr std::array<std::string_view, 4> kUnitNames{"lb", "kg", "g", "oz"};
// Each unit in nanograms, in the order of Unit: whole numbers, so conversions are exact.
constexpr std::array<std::int64_t, 4> kNanograms{453'592'370'000LL, 1'000'000'000'000LL, 1'000'000'000LL,
                                                 28'349'523'125LL};

std::int64_t Nanograms(Unit unit) {
    return kNanograms[static_cast<std::size_t>(unit)];
}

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

std::int64_t ConvertCounts(std::int64_t counts, Unit from, int fromDecimals, Unit to, int toDecimals) {
    // Counts are far below 10^13 and the factors below 10^13: the products fit 128 bits.
    const __int128 numerator = static_cast<__int128>(counts) * Nanograms(from) * PowerOfTen(toDecimals);
    const __int128 denominator = static_cast<__int128>(Nanograms(to)) * PowerOfTen(fromDecimals);
    const __int128 magnitude = numerator < 0 ? -numerator : numerator;
    const __int128 rounded = (2 * magnitude + denominator) / (2 * denominator);
    return static_cast<std::int64_t>(numerator < 0 ? -rounded : rounded);
}

int DecimalsIn(Unit from, int fromDecimals, Unit to) {
    if (from == to) {
        return fromDecimals;
    }
    int decimals = 0;
    // 10^-d of `to` no coarser than 10^-fromDecimals of `from`.
    while (decimals<kMaxDecimals&& static_cast<__int128>(Nanograms(to)) *
                    PowerOfTen(fromDecimals)> static_cast<__int128>(Nanograms(from)) *
           PowerOfTen(decimals)) {
        ++decimals;
    }
    return decimals;
}

std::int64_t RoundToMultiple(std::int64_t value, std::int64_t step) {
    const std::int64_t half = step / 2;
    if (value >= 0) {
        return (value + half) / step * step;
    }
    return -((-value + half) / step * step);
}

}  // namespace quelt::scale
