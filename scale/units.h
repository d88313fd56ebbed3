#pragma once
// Weight units, the time base, and weights written as text.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quelt::scale {

// Time since the run started. The front end passes the clock in; nothing here reads one.
using Millis = std::chrono::milliseconds;

enum class Unit { kLb, kKg, kG, kOz };

// "lb", "kg", "g", "oz".
std::string_view UnitName(Unit unit);
std::optional<Unit> UnitFromName(std::string_view name);

// A count is one step of the last displayed digit (0.01 lb with two decimals). The indicator keeps
// the load a hundred times finer, so that a quarter increment and a slow ramp stay exact integers.
inline constexpr std::int64_t kFinePerCount = 100;

// The largest number of decimal places; script values keep six, two of which are the fine part.
inline constexpr int kMaxDecimals = 4;

// "-12.34" for (-1234, 2); "7" for (7, 0).
std::string FormatCounts(std::int64_t counts, int decimals);

// The magnitude only, with leading zeros up to `minDigits` digits (the decimal point not counted):
// (140, 2, 5) gives "001.40".
std::string ZeroPaddedCounts(std::int64_t counts, int decimals, int minDigits);

// A field of a fixed layout: `text` after spaces up to `width` characters (right-aligned), or
// before them (left-aligned); text already as wide stays as it is.
std::string RightAligned(std::string text, std::size_t width);
std::string LeftAligned(std::string text, std::size_t width);

// Reads a decimal weight ("12.34", "-0.5", ".25") as counts of `decimals` places, rounded to the
// nearest count; no value for anything else.
std::optional<std::int64_t> CountsFromText(std::string_view text, int decimals);

// Converts a value held with six decimal places (as the script keeps them) to fine units of a
// display with `decimals` places, rounding half away from zero.
std::int64_t FineFromMicros(std::int64_t micros, int decimals);

// `counts` of `from` with `fromDecimals` places as counts of `to` with `toDecimals`, rounded half
// away from zero. The factors are exact (the pound is 453.59237 g, the ounce a sixteenth of it).
std::int64_t ConvertCounts(std::int64_t counts, Unit from, int fromDecimals, Unit to, int toDecimals);
// The decimal places a weight shown with `fromDecimals` in `from` keeps in `to`: the fewest whose last
// digit is no coarser than one count in `from`, at most kMaxDecimals.
int DecimalsIn(Unit from, int fromDecimals, Unit to);

// 10 to the power `exponent` (0 or more).
std::int64_t PowerOfTen(int exponent);
// Rounds `value` to the nearest multiple of `step` (> 0), half away from zero.
std::int64_t RoundToMultiple(std::int64_t value, std::int64_t step);

}  // namespace quelt::scale
