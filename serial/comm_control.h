#pragma once
// The serial communications control the window drives: nine operations and one event.
// Operations that fail throw CommError. Events are delivered on the event thread, never re-entrantly.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quelt {

enum class OutputResult {
    Written,  // every byte was handed to the port
    Skipped,  // refused whole: the port still holds more than about a second of unsent line time
};

class CommControl {
public:
    virtual ~CommControl() = default;

    // Port number 1 to 4; only while the port is closed. The next open uses it.
    virtual void setCommPort(std::int16_t n) = 0;
    virtual std::int16_t commPort() const = 0;
    // "baud,parity,databits,stopbits"; a text not of that form makes the next open fail.
    virtual void setSettings(const std::string& settings) = 0;
    // true opens (throws CommError: missing, in use, permission, bad settings); false closes.
    virtual void setPortOpen(bool open) = 0;
    virtual bool portOpen() const = 0;
    // Characters each later Input takes at most; 0 takes everything waiting (the classic default).
    virtual void setInputLen(std::int16_t n) = 0;
    // Received characters waiting (the buffer is unbounded; the count is not cut to 16 bits).
    virtual std::int64_t inBufferCount() const = 0;
    // Removes and returns at most InputLen waiting characters, oldest first; empty when none wait.
    // Characters received before the port closed (or was lost) stay readable until the next open.
    virtual std::string input() = 0;
    // Input with its characters appended to `text`, the form the receive poll uses: a control that
    // keeps its own buffer hands a character on without a text of its own for it.
    virtual void appendInput(std::string& text) { text += input(); }
    // Hands the whole text to the open port without blocking; throws CommError when closed.
    virtual OutputResult output(std::string_view text) = 0;

    // The device path that the current CommPort names, for messages and the status bar.
    virtual std::string devicePath() const = 0;

    // OnComm: raised once for every character that arrives, from the event loop and never from
    // inside itself; characters that arrive while it is unset wait without an event. An event
    // whose character an earlier event's Input took already is not raised, so a handler that takes
    // everything waiting runs once for what arrived together.
    std::function<void()> onComm;
    // Raised once when an open device disappears; the control is closed by then.
    std::function<void(const std::string& reason)> onPortLost;
};

}  // namespace quelt
