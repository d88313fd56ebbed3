#pragma once
// Indicator readings written the way the tables read: a gross weight, and what differs from a
// stable gross reading of 500.00 lb capacity with two decimals.

#include "scale/indicator.h"

namespace quelt::scale::test {

struct R {
    Reading r;
    explicit R(std::int64_t gross) {
        r.gross = gross;
        r.net = gross;
        Derive();
    }
    // The flags that follow from the gross weight and the increment.
    void Derive() {
        r.centreOfZero = r.gross == 0;
        r.overCapacity = r.gross > r.capacity + 9 * r.increment;
        r.underZero = r.gross < -20 * r.increment;
    }
    R& Tare(std::int64_t tare) {
        r.tare = tare;
        r.net = r.gross - tare;
        r.netMode = tare != 0;
        return *this;
    }
    R& Motion() {
        r.motion = true;
        return *this;
    }
    R& In(Unit unit, int decimals, int increment) {
        r.unit = unit;
        r.decimals = decimals;
        r.increment = increment;
        Derive();
        return *this;
    }
    R& NotZeroed() {
        r.zeroedSincePowerUp = false;
        return *this;
    }
    operator Reading() const { return r; }
};

}  // namespace quelt::scale::test
