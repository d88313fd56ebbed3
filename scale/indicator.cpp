#include "scale/indicator.h"

#include <algorithm>

namespace quelt::scale {

namespace {

constexpr Millis kMotionWindow{500};

}  // namespace

bool IsValid(const IndicatorConfig& config) {
    return config.decimals >= 0 && config.decimals <= kMaxDecimals &&
           (config.increment == 1 || config.increment == 2 || config.increment == 5) && config.capacity > 0 &&
           config.capacity <= 999'999'999LL;
}

Indicator::Indicator(IndicatorConfig config) : config_(config) {
    history_.emplace_back(Millis{0}, 0);
}

void Indicator::SetLoad(Millis now, std::int64_t fineLoad) {
    load_ = fineLoad;
    history_.emplace_back(now, fineLoad);
    // Keep one entry at or before the window's start: it is the value the window opens with.
    while (history_.size() > 1 && history_[1].first <= now - kMotionWindow) {
        history_.pop_front();
    }
}

void Indicator::SettleLoad(std::int64_t fineLoad) {
    load_ = fineLoad;
    history_.assign(1, {Millis{0}, fineLoad});
}

bool Indicator::MovedWithinWindow(Millis now) const {
    const Millis start = now - kMotionWindow;
    std::int64_t low = load_;
    std::int64_t high = load_;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        const bool lastBeforeStart = i + 1 < history_.size() && history_[i + 1].first <= start;
        if (lastBeforeStart || history_[i].first > now) {
            continue;
        }
        low = std::min(low, history_[i].second);
        high = std::max(high, history_[i].second);
    }
    return high - low > config_.increment * kFinePerCount;
}

Reading Indicator::Read(Millis now) const {
    Reading r;
    r.unit = config_.unit;
    r.decimals = config_.decimals;
    r.increment = config_.increment;
    r.capacity = config_.capacity;
    const std::int64_t fineGross = load_ - zeroOffset_;
    const std::int64_t inc = config_.increment;
    r.gross = RoundToMultiple(fineGross, inc * kFinePerCount) / kFinePerCount;
    r.tare = tare_;
    r.net = r.gross - r.tare;
    r.netMode = tare_ != 0;
    r.motion = forcedMotion_ || MovedWithinWindow(now);
    r.centreOfZero = 4 * (fineGross < 0 ? -fineGross : fineGross) <= inc * kFinePerCount;
    r.overCapacity = r.gross > config_.capacity + 9 * inc;
    r.underZero = r.gross < -20 * inc;
    r.zeroedSincePowerUp = zeroedSincePowerUp_;
    constexpr std::int64_t kFinePerTenth = kFinePerCount / 10;
    r.highResolution =
        RoundToMultiple(fineGross, kFinePerTenth) / kFinePerTenth - (r.netMode ? 10 * r.tare : 0);
    r.rawTenths = RoundToMultiple(load_, kFinePerTenth) / kFinePerTenth;
    return r;
}

Reading InUnit(const Reading& r, Unit unit) {
    if (unit == r.unit) {
        return r;
    }
    Reading out = r;
    const int decimals = DecimalsIn(r.unit, r.decimals, unit);
    const auto convert = [&](std::int64_t counts) {
        return ConvertCounts(counts, r.unit, r.decimals, unit, decimals);
    };
    const auto convertTenths = [&](std::int64_t tenths) {
        return ConvertCounts(tenths, r.unit, r.decimals + 1, unit, decimals + 1);
    };
    out.unit = unit;
    out.decimals = decimals;
    out.increment = 1;
    out.capacity = convert(r.capacity);
    out.gross = convert(r.gross);
    out.tare = convert(r.tare);
    out.net = out.gross - out.tare;
    out.highResolution = convertTenths(r.highResolution);
    out.rawTenths = convertTenths(r.rawTenths);
    return out;
}

Reading Indicator::Sent(Millis now) const {
    const Reading r = Read(now);
    return hostUnit_ ? InUnit(r, *hostUnit_) : r;
}

Refusal Indicator::Zero(Millis now, bool evenInMotion) {
    if (!evenInMotion && Read(now).motion) {
        return Refusal::kMotion;
    }
    // The zero range is measured from the calibrated zero, not from the last zero taken.
    const std::int64_t range = config_.capacity * kFinePerCount * 2 / 100;
    if (load_ > range) {
        return Refusal::kAboveRange;
    }
    if (load_ < -range) {
        return Refusal::kBelowRange;
    }
    zeroOffset_ = load_;
    zeroedSincePowerUp_ = true;
    return Refusal::kNone;
}

Refusal Indicator::Tare(Millis now, bool evenInMotion) {
    const Reading r = Read(now);
    if (!evenInMotion && r.motion) {
        return Refusal::kMotion;
    }
    if (r.overCapacity) {
        return Refusal::kAboveRange;
    }
    if (r.gross < 0) {
        return Refusal::kBelowRange;
    }
    tare_ = r.gross;
    return Refusal::kNone;
}

Refusal Indicator::PresetTare(std::int64_t counts) {
    const std::int64_t tare = RoundToMultiple(counts, config_.increment);
    if (tare < 0) {
        return Refusal::kBelowRange;
    }
    if (tare > config_.capacity) {
        return Refusal::kAboveRange;
    }
    tare_ = tare;
    return Refusal::kNone;
}

}  // namespace quelt::scale
