#include "encoding/weight_source.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "encoding/number_text.h"

namespace quelt {

namespace {

constexpr std::size_t kWeightWidth = 6;

// The "@@@@@@" rendering: the decimal text right-aligned in six characters, filled with spaces.
std::string RenderCounter(std::int32_t value) {
    char digits[16];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // an int32 always fits in 16 characters
    const auto length = static_cast<std::size_t>(end - digits);
    std::string text(kWeightWidth > length ? kWeightWidth - length : 0, ' ');
    text.append(digits, length);
    return text;
}

}  // namespace

Increment IncrementWeight(std::int32_t incWeight, std::int32_t incAmount) {
    // Formed in 64 bits: a sum beyond the 32-bit range is outside the counter range as well and so
    // restarts the counter like any other sum out of range.
    const std::int64_t sum = std::int64_t{incWeight} + std::int64_t{incAmount};
    const std::int32_t next = (sum < kCounterMin || sum > kCounterMax) ? 0 : static_cast<std::int32_t>(sum);
    return Increment{next, RenderCounter(next)};
}

WeightResult UpdateWeight(const WeightInput& in) {
    WeightResult out;
    const std::optional<std::int64_t> step = RoundedNumberFromText(
        in.stepText, 0, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    // A step field without a number keeps the last good step, so the counter goes on moving as it did.
    out.stepValid = step.has_value();
    out.incAmount = step ? static_cast<std::int32_t>(*step) : in.incAmount;

    switch (in.mode) {
        case WeightMode::Standard:
            out.incWeight = in.incWeight;
            out.streamWeight = std::string(in.weightText);
            out.writesWeightField = false;
            break;
        case WeightMode::Spaces:
        case WeightMode::Zeros: {
            Increment next = IncrementWeight(in.incWeight, out.incAmount);
            if (in.mode == WeightMode::Zeros) {
                // Only the filling spaces become zeros; a minus sign stays where it was rendered.
                std::replace(next.streamWeight.begin(), next.streamWeight.end(), ' ', '0');
            }
            out.incWeight = next.incWeight;
            out.streamWeight = std::move(next.streamWeight);
            out.writesWeightField = true;
            break;
        }
    }
    return out;
}

}  // namespace quelt
