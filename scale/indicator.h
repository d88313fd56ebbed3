#pragma once
// The indicator: what lies on the platform, its zero, its tare, and the status a real indicator
// derives from them. Every value shown is rounded to the increment.

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "scale/units.h"

namespace quelt::scale {

struct IndicatorConfig {
    Unit unit = Unit::kLb;
    int decimals = 2;               // 0 to kMaxDecimals
    int increment = 1;              // 1, 2 or 5 counts of the last digit
    std::int64_t capacity = 50000;  // counts: 500.00 lb with the defaults
};

// True when the configuration is one an indicator can have.
bool IsValid(const IndicatorConfig& config);

// What the indicator shows at one moment; the protocol encoders read nothing else.
struct Reading {
    Unit unit = Unit::kLb;
    int decimals = 2;
    int increment = 1;
    std::int64_t capacity = 50000;
    std::int64_t gross = 0;     // counts, a multiple of the increment
    std::int64_t tare = 0;      // counts, a multiple of the increment
    std::int64_t net = 0;       // gross - tare
    bool netMode = false;       // a tare is held
    bool motion = false;        // moved more than one increment within the last 0.5 s, or forced
    bool centreOfZero = false;  // |gross| <= 1/4 increment
    bool overCapacity = false;  // gross > capacity + 9 increments
    bool underZero = false;     // gross < -20 increments
    bool zeroedSincePowerUp = true;
    // Ten times finer than the display and not rounded to the increment: the displayed weight (net
    // while a tare is held), as high-resolution requests answer it, and the load measured from the
    // calibrated zero, as a metrology check reads the converter.
    std::int64_t highResolution = 0;  // tenths of a count
    std::int64_t rawTenths = 0;       // tenths of a count

    // The weight on the display: net while a tare is held, else gross.
    std::int64_t displayed() const { return netMode ? net : gross; }
};

// The same reading in another unit: every weight converted and rounded to the fewest decimals whose
// last digit is no coarser than one count of the reading's own (DecimalsIn), by one count. The
// status stays as the indicator derived it.
Reading InUnit(const Reading& reading, Unit unit);

enum class Refusal {
    kNone,          // done
    kMotion,        // the weight is not stable
    kAboveRange,    // zero: above the zero range; tare: above capacity
    kBelowRange,    // zero: below the zero range; tare: a negative gross weight or preset tare
    kNoPresetTare,  // a preset tare asked of a protocol whose indicators have none
};

class Indicator {
public:
    explicit Indicator(IndicatorConfig config = {});

    const IndicatorConfig& config() const { return config_; }

    // The load on the platform from `now` on, in fine units (counts * kFinePerCount), before zero.
    void SetLoad(Millis now, std::int64_t fineLoad);
    std::int64_t load() const { return load_; }
    // The load the last zero took as zero, in fine units; gross is measured from it.
    std::int64_t zeroOffset() const { return zeroOffset_; }
    // The same, as if the load had been there for ever: no motion follows (the start-up weight).
    void SettleLoad(std::int64_t fineLoad);

    // Motion shown whatever the weight does (the script's "motion on").
    void SetForcedMotion(bool on) { forcedMotion_ = on; }
    void SetZeroedSincePowerUp(bool zeroed) { zeroedSincePowerUp_ = zeroed; }

    Reading Read(Millis now) const;

    // Zero: takes the present load as the new zero when stable (unless `evenInMotion`) and within
    // +-2 % of capacity of the calibrated zero.
    Refusal Zero(Millis now, bool evenInMotion = false);
    // Tare: holds the present gross as tare when stable (unless `evenInMotion`), the gross is not
    // negative and the scale is not over capacity. A tare of a zero gross clears the tare.
    Refusal Tare(Millis now, bool evenInMotion = false);
    // A preset tare: `counts` held as tare, rounded to the increment, whatever lies on the platform;
    // refused when negative or above capacity. A preset of 0 clears the tare.
    Refusal PresetTare(std::int64_t counts);
    void ClearTare() { tare_ = 0; }

    // The unit a host asked to read weights in (SICS M21), when it is not the display's: the
    // display and the window keep theirs. Nothing but a host's command sets it.
    void SetHostUnit(std::optional<Unit> unit) { hostUnit_ = unit; }
    // The reading in the host's unit, as the protocols send it: Read() while no host asked.
    Reading Sent(Millis now) const;

private:
    bool MovedWithinWindow(Millis now) const;

    IndicatorConfig config_;
    std::int64_t load_ = 0;        // fine
    std::int64_t zeroOffset_ = 0;  // fine
    std::int64_t tare_ = 0;        // counts
    bool forcedMotion_ = false;
    bool zeroedSincePowerUp_ = true;
    std::optional<Unit> hostUnit_;
    // Changes of the load, oldest first; the first entry is the value in force at the window's start.
    std::deque<std::pair<Millis, std::int64_t>> history_;
};

}  // namespace quelt::scale
