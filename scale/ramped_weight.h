#pragma once
// The weight a script puts on the platform: set at once, or ramped in a straight line from where it
// is to a new weight over a time. The scale's engine and a send run's script both move it. Weights
// are in micro-units, 12.34 is 12'340'000.

#include <cstdint>

#include "scale/units.h"

namespace quelt::scale {

class RampedWeight {
public:
    explicit RampedWeight(std::int64_t micros = 0) : target_(micros) {}

    // The weight at `at`: the target, or on a ramp the point of its line.
    std::int64_t At(Millis at) const;
    // The weight is `micros` from now on; a ramp under way ends.
    void Set(std::int64_t micros);
    // From the weight at `at` to `micros` over `length`; at once when `length` is 0.
    void RampTo(std::int64_t micros, Millis at, Millis length);
    // Ends the ramp once `at` has reached its end.
    void Settle(Millis at);

    bool ramping() const { return ramping_; }
    // When the ramp under way reaches its target.
    Millis rampEnd() const { return start_ + length_; }
    std::int64_t target() const { return target_; }

private:
    std::int64_t target_ = 0;
    std::int64_t from_ = 0;
    Millis start_{0};
    Millis length_{0};
    bool ramping_ = false;
};

}  // namespace quelt::scale
