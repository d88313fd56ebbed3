#pragma once
// Reading a scale's step file whole, a read at a time, so that whoever waits for it chooses how:
// `quelt scale` blocks in poll() with its stop signals beside (session/script_file.h), the scale window
// waits for the descriptor in its event loop and never freezes. The file may be a regular file or
// anything else that can be read to its end, a named pipe or a process substitution included; a
// directory is refused, and a file longer than any script stops the read instead of filling memory.

#include <cstddef>
#include <string>

namespace quelt {

// Far more steps than a test needs; a longer file is not a script.
inline constexpr std::size_t kMaxScriptBytes = 1024 * 1024;

class ScriptReader {
public:
    enum class State {
        Wait,    // nothing to read now: wait until fd() is readable, then readSome()
        Again,   // bytes came: read again
        Done,    // the whole file is in text()
        Failed,  // reason() says why
    };

    // Opens `path` without blocking (a named pipe without a writer would otherwise wait where
    // nothing can end the wait) and checks that it is no directory.
    explicit ScriptReader(const std::string& path, std::size_t maxBytes = kMaxScriptBytes);
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    // One read, once fd() is readable (a named pipe shows nothing before its first writer came,
    // and its end once its writers have gone).
    State readSome();

    State state() const { return state_; }
    // The descriptor to wait on while the state is Wait or Again; -1 once the read is over.
    int fd() const { return fd_; }
    const std::string& text() const { return text_; }
    const std::string& reason() const { return reason_; }

private:
    State fail(std::string reason);
    void close();

    int fd_ = -1;
    std::size_t maxBytes_;
    State state_ = State::Wait;
    std::string text_;
    std::string reason_;
};

}  // namespace quelt
