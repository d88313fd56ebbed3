#pragma once
// The one line a scale session answers on, as the session sees it: opened, written piece by piece,
// read, hung up and opened again. `quelt scale` makes a device or a virtual port of its own for it
// (app/scale_line.h); the scale window borrows the main window's port (ui/lent_line.h).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serial/comm_control.h"

namespace quelt {

class SessionLine {
public:
    virtual ~SessionLine() = default;

    // Opens the line (again after a hang-up); throws CommError.
    virtual void open() = 0;
    // Drops the line; open() brings it back.
    virtual void hangUp() = 0;
    virtual bool isOpen() const = 0;

    // Writes `bytes` whole, or not at all when the line still holds about a second of output;
    // throws CommError when the line is gone.
    virtual OutputResult write(std::string_view bytes) = 0;
    // Everything received since the last call.
    virtual std::string take() = 0;
    // Bytes handed over and not yet on the line.
    virtual std::int64_t pendingOutput() const = 0;
    // For a run that must end soon: of the bytes not yet on the line, only the first `keep` go out.
    virtual void keepUnsent(std::int64_t keep) = 0;
    // Drops every byte not yet on the line.
    virtual void dropOutput() = 0;
    // Bytes on a virtual line that its far end has not read yet; 0 where the driver drains its own.
    virtual std::int64_t unreadByFarEnd() const = 0;

    // A virtual port this program made: its far end is waited for at the end of a run.
    virtual bool isVirtual() const = 0;
    // True when a hang-up is one the far end sees.
    virtual bool hangUpIsVisible() const = 0;
    // What the far end opens, for messages.
    virtual std::string farEndPath() const = 0;

    // Bytes arrived; raised from the event loop.
    std::function<void()> onReceived;
    // The device went away (the line is closed by then).
    std::function<void(const std::string& reason)> onLost;
    // The far end set other settings than the line's.
    std::function<void(const std::string& message)> onMismatch;
};

}  // namespace quelt
