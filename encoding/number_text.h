#pragma once
// Numbers typed into fields and options: the interval in seconds, the counter step, counts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quelt {

// `text` without the spaces and tabs at its ends.
std::string_view TrimBlanks(std::string_view text);

// Reads `text` as a decimal number (surrounding spaces, an optional sign, digits, an optional
// fraction: "12", "-3", ".5", "1.", " 2.25 "), multiplies it by 10^scaleDigits exactly and rounds to
// the nearest integer, an exact half to the even neighbour. Returns no value when the text is not
// such a number or the rounded result lies outside [min, max]. Never overflows, whatever the text.
std::optional<std::int64_t> RoundedNumberFromText(std::string_view text, int scaleDigits, std::int64_t min,
                                                  std::int64_t max);

// Reads `text` as digits only (no sign, space or fraction), as options take counts and rates.
// Returns no value when the text is anything else or the number lies outside [min, max].
std::optional<std::int64_t> WholeNumberFromText(std::string_view text, std::int64_t min, std::int64_t max);

}  // namespace quelt
