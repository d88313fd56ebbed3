#pragma once
// A terminal's exclusive flag (TIOCEXCL) and whether a live program stands behind it. The flag stays
// on a terminal whose holder ended without clearing it (killed, say) for as long as anyone else
// keeps the terminal open, as socat keeps both ends of its pair: every later open is then refused
// although nobody uses the device.
//
// The flag counts as stale when no live program holds the device: no flock on it, no lock file
// (LCK.., as serial programs leave them in /var/lock and the like) naming a live process, and
// either a lock file naming a process that has ended or nobody else with the device open. A flag
// set by a live program that takes neither lock is never taken for stale while it holds the device.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quelt {

struct ExclusiveLook {
    struct Holder {
        pid_t pid = 0;
        int fd = -1;       // its descriptor on the device
        std::string name;  // the program's name, as /proc shows it
    };
    bool seen = false;       // the device could be looked at at all
    bool flockHeld = false;  // some process holds an flock on the device
    std::optional<pid_t> liveLockOwner;
    std::optional<pid_t> endedLockOwner;
    std::vector<Holder> holders;  // other processes (and other descriptors of ours) on the device

    bool stale() const;
};

// Looks at who holds `device`; `ours` is our own descriptor on it (-1 for none), left out.
ExclusiveLook LookAtExclusive(const std::string& device, int ours);

// Clears a stale flag without opening the device (which the flag refuses): through a duplicate of a
// holder's own descriptor, where this process may take one. True when the flag is clear now.
bool ClearThroughHolder(const ExclusiveLook& look);

// What to tell when a stale flag could not be cleared: who left it, and how to clear it.
std::string StaleFlagReason(const ExclusiveLook& look);

}  // namespace quelt
