#pragma once
// Which Telnet options are on, for this end ("WILL": we do it) and for the far end ("DO": it does
// it), negotiated so that no exchange loops: an answer is sent only when a side's state changes,
// and a request this end made is answered by the far end, not answered back (the "Q method" of
// RFC 1143, without queued requests, as this end never turns an option off of its own).
// Options this end does not take are refused every time they are offered.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace quelt::telnet {

class Options {
public:
    // `local`: options this end agrees to do; `remote`: options it lets the far end do.
    Options(std::initializer_list<std::uint8_t> local, std::initializer_list<std::uint8_t> remote);

    // Asks to turn an option on (WILL for this end, DO for the far end), unless it is on or asked.
    void askLocal(std::uint8_t option, std::string& out);
    void askRemote(std::uint8_t option, std::string& out);

    struct Change {
        bool local;    // this end's side (DO or DONT received), or the far end's (WILL or WONT)
        bool enabled;  // the side is now on; off when it was refused or turned off
        bool asked;    // it answers a request of this end's
    };
    // Takes a WILL, WONT, DO or DONT for `option`, appends the answer (if any) to `out` and says
    // what changed, if anything.
    std::optional<Change> received(std::uint8_t verb, std::uint8_t option, std::string& out);

    bool local(std::uint8_t option) const { return us_[option] == State::Yes; }
    bool remote(std::uint8_t option) const { return him_[option] == State::Yes; }

private:
    enum class State : std::uint8_t { No, Yes, WantYes };
    std::array<bool, 256> localOk_{};
    std::array<bool, 256> remoteOk_{};
    std::array<State, 256> us_{};
    std::array<State, 256> him_{};
};

}  // namespace quelt::telnet
