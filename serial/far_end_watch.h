#pragma once
// When a virtual port looks at the settings the far end gave its tty. A pseudo-terminal tells the
// master nothing when they change, so they are read back; reading them costs nothing while the
// program is awake for the line anyway, but a wake of its own costs more than everything else an
// idle program does. So the port looks when bytes pass (at most every kQuick), every kQuick for
// kQuickFor after the far end opened the line, after this port's own settings changed and after a
// look that found a change (what software does when it opens a port, or reconfigures it), and
// otherwise every kSlow: a far end that changes its rate on a silent line garbles nothing until
// bytes pass, and then the look comes with them. No clock of its own: callers pass the time in.

#include <chrono>

namespace quelt {

class FarEndWatch {
public:
    using Time = std::chrono::nanoseconds;  // since any fixed epoch
    static constexpr std::chrono::milliseconds kQuick{100};
    static constexpr std::chrono::seconds kQuickFor{2};
    static constexpr std::chrono::seconds kSlow{10};

    // The far end opened the line, or this port's settings changed: a change is likely soon.
    void stir(Time now) { quickUntil_ = now + kQuickFor; }
    // Whether a port awake for the line's bytes at `now` should look too.
    bool lookWithBytes(Time now) const { return now - lastLook_ >= kQuick; }
    // A look was made; `changed` when it found the far end's settings other than at the look before.
    void looked(Time now, bool changed) {
        lastLook_ = now;
        if (changed)
            stir(now);
    }
    // When to look next when nothing else wakes the port.
    Time nextLook() const { return lastLook_ + (lastLook_ < quickUntil_ ? Time(kQuick) : Time(kSlow)); }

private:
    Time lastLook_{};
    Time quickUntil_{};
};

}  // namespace quelt
