#include "cli/near_miss.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <vector>

namespace quelt {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Edits from one word to the other: a letter added, dropped, changed, or two neighbours swapped
// ("recieve" is one from "receive").
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    std::iota(d[0].begin(), d[0].end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> NearMiss(std::string_view word, std::span<const std::string_view> names) {
    const std::string lower = Lower(word);
    std::optional<std::string_view> best;
    std::size_t bestDistance = 3;
    for (const std::string_view name : names) {
        const std::size_t distance =
            lower.size() >= 3 && name.starts_with(lower) ? 1 : EditDistance(lower, name);
        if (distance < bestDistance && distance < name.size()) {
            best = name;
            bestDistance = distance;
        }
    }
    return best;
}

std::string JoinedNames(std::span<const std::string_view> names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " " + std::string(last) + " " : std::string(", ");
        text += names[i];
    }
    return text;
}

}  // namespace quelt
