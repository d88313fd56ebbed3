#pragma once
// Where the weight of a sent stream comes from: the typed text, or a counter that moves by a step
// on every sending tick and is rendered six characters wide.

#include <cstdint>
#include <string>
#include <string_view>

namespace quelt {

enum class WeightMode { Standard, Spaces, Zeros };

inline constexpr std::int32_t kCounterMin = -99999;
inline constexpr std::int32_t kCounterMax = 999999;

struct WeightInput {
    WeightMode mode = WeightMode::Standard;
    std::string_view stepText;    // txt_Inc_Amount
    std::string_view weightText;  // txt_Stream, read in the Standard mode only
    std::int32_t incWeight = 0;   // the counter before this tick
    std::int32_t incAmount = 1;   // the last good step, kept when stepText holds no number
};

struct WeightResult {
    std::int32_t incWeight = 0;
    std::int32_t incAmount = 0;
    std::string streamWeight;
    bool stepValid = true;           // stepText held a 32-bit whole number (after rounding)
    bool writesWeightField = false;  // incrementing modes: txt_Stream becomes streamWeight
};

struct Increment {
    std::int32_t incWeight = 0;
    std::string streamWeight;  // "@@@@@@": right-aligned in six characters, filled with spaces
};

// Adds the step without overflow; a sum outside -99999..999999 restarts the counter at 0.
Increment IncrementWeight(std::int32_t incWeight, std::int32_t incAmount);

// One sending tick of the weight source.
WeightResult UpdateWeight(const WeightInput& in);

}  // namespace quelt
