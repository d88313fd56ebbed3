#pragma once
// When a virtual port looks at the settings the far end gave its tty. A pseudo-terminal tells the
// master nothing when they change, so they are read back; reading them costs nothing while the
// program is awake for the line anyway, but a wake of its own costs more than everything else an
// idle program does. So the port looks when bytes pass (at most every kQuick), once when this
// port's own settings changed, and every kQuick for kQuickFor after the far end opened the line
// and after a look that found a change (what software does when it opens a port, or reconfigures
// it); on a silent line otherwise never: a far end that changes its rate there garbles nothing
// until bytes pass, and then the look comes with them. No clock of its own: callers pass the time.

#include <chrono>
#include <optional>

namespace quelt {

class FarEndWatch {
public:
    using Time = std::chrono::nanoseconds;  // since any fixed epoch
    static constexpr std::chrono::milliseconds kQuick{100};
    static constexpr std::chrono::seconds kQuickFor{2};

    // The far end opened the line: a change of its settings is likely soon.
    void stir(Time now) { quickUntil_ = now + kQuickFor; }
    // Whether a port awake for the line's bytes at `now` should look too.
    bool lookWithBytes(Time now) const { return !lastLook_ || now - *lastLook_ >= kQuick; }
    // A look was made; `changed` when it found the far end's settings other than at the look before.
    void looked(Time now, bool changed) {
        lastLook_ = now;
        if (changed)
            stir(now);
    }
    // When to look next when nothing else wakes the port; none on a silent line that nothing stirred.
    std::optional<Time> nextLook() const {
        if (!lastLook_ || *lastLook_ >= quickUntil_)
            return std::nullopt;
        return *lastLook_ + Time(kQuick);
    }

private:
    std::optional<Time> lastLook_;
    Time quickUntil_{};
};

}  // namespace quelt
