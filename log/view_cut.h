#pragma once
// Where a view may be cut short, so that what stays is the view of a prefix of the stream: never
// inside a "<NAME> " of the ASCII view or a "(code) " of the decimal view. For a log with too little
// room for the whole of a view.

#include <cstddef>
#include <string_view>

namespace quelt {

enum class ViewKind { Ascii, Decimal };

// The longest stretch of a view that a cut may have to go back over: a decimal "(255) ".
inline constexpr std::size_t kViewCutLookBack = 6;

// `before` is what the view holds just before a cut (its last kViewCutLookBack bytes, or all of it
// when the view is shorter); returns how many of its last bytes must go too.
std::size_t ViewCutBack(ViewKind kind, std::string_view before);

}  // namespace quelt
