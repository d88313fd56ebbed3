#pragma once
// The toolkit ends the program with exit() when its display connection breaks (the X server went
// away, the login ended): main never returns and no destructor below it runs. While an
// UnloadAtExit lives, such an exit runs its action first, so the port is released and the receive
// log block completed.

#include <functional>

namespace quelt {

class UnloadAtExit {
public:
    explicit UnloadAtExit(std::function<void()> action);
    ~UnloadAtExit();  // a normal end needs no hook: the action is dropped
    UnloadAtExit(const UnloadAtExit&) = delete;
    UnloadAtExit& operator=(const UnloadAtExit&) = delete;
};

}  // namespace quelt
