#include "scale/ramped_weight.h"

namespace quelt::scale {

std::int64_t RampedWeight::At(Millis at) const {
    if (!ramping_ || at >= rampEnd()) {
        return target_;
    }
    // 128 bits: a weight span in micro-units times milliseconds can pass 64 bits.
    const __int128 span = static_cast<__int128>(target_) - from_;
    const __int128 done = (at - start_).count();
    return from_ + static_cast<std::int64_t>(span * done / length_.count());
}

void RampedWeight::Set(std::int64_t micros) {
    target_ = micros;
    ramping_ = false;
}

void RampedWeight::RampTo(std::int64_t micros, Millis at, Millis length) {
    from_ = At(at);
    target_ = micros;
    start_ = at;
    length_ = length;
    ramping_ = length.count() > 0;
}

void RampedWeight::Settle(Millis at) {
    if (ramping_ && at >= rampEnd()) {
        ramping_ = false;
    }
}

}  // namespace quelt::scale
