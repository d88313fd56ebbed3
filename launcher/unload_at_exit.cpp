#include "launcher/unload_at_exit.h"

#include <cstdlib>
#include <utility>

namespace quelt {

namespace {

// std::atexit takes a plain function, so the action waits in the one place such a function can
// reach: a slot that lives as long as the program.
std::function<void()>& Slot() {
    static std::function<void()> action;
    return action;
}

void RunSlot() {
    std::function<void()> action = std::exchange(Slot(), nullptr);
    if (action)
        action();
}

}  // namespace

UnloadAtExit::UnloadAtExit(std::function<void()> action) {
    // The slot exists before the hook is registered, so it is destroyed only after the hook ran.
    Slot();
    static const bool registered = std::atexit(RunSlot) == 0;
    static_cast<void>(registered);
    Slot() = std::move(action);
}

UnloadAtExit::~UnloadAtExit() {
    Slot() = nullptr;
}

}  // namespace quelt
