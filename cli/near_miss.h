#pragma once
// What a mistyped word most likely meant, for "did you mean" in a usage error.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quelt {

// The name within two edits of the word (a letter added, dropped, changed, or two neighbours
// swapped; whatever the case), or the one the word begins from three letters on; none when nothing
// is that near. Names are lower case.
std::optional<std::string_view> NearMiss(std::string_view word, std::span<const std::string_view> names);

// "a", "a and b", "a, b and c" (or "or" for `last`).
std::string JoinedNames(std::span<const std::string_view> names, std::string_view last = "and");

}  // namespace quelt
