#include "net/telnet_options.h"

#include "net/telnet.h"

namespace quelt::telnet {

Options::Options(std::initializer_list<std::uint8_t> local, std::initializer_list<std::uint8_t> remote) {
    for (const std::uint8_t option : local)
        localOk_[option] = true;
    for (const std::uint8_t option : remote)
        remoteOk_[option] = true;
}

void Options::askLocal(std::uint8_t option, std::string& out) {
    if (us_[option] != State::No || !localOk_[option])
        return;
    us_[option] = State::WantYes;
    AppendNegotiation(out, kWill, option);
}

void Options::askRemote(std::uint8_t option, std::string& out) {
    if (him_[option] != State::No || !remoteOk_[option])
        return;
    him_[option] = State::WantYes;
    AppendNegotiation(out, kDo, option);
}

std::optional<Options::Change> Options::received(std::uint8_t verb, std::uint8_t option, std::string& out) {
    // WILL and WONT speak of the far end's side and are answered with DO or DONT; DO and DONT speak
    // of this end's and are answered with WILL or WONT.
    const bool local = verb == kDo || verb == kDont;
    const bool on = verb == kWill || verb == kDo;
    if (!local && !on && verb != kWont)
        return std::nullopt;
    State& state = local ? us_[option] : him_[option];
    const bool ok = local ? localOk_[option] : remoteOk_[option];
    const std::uint8_t yes = local ? kWill : kDo;
    const std::uint8_t no = local ? kWont : kDont;

    switch (state) {
        case State::No:
            if (!on)
                return std::nullopt;
            if (!ok) {
                AppendNegotiation(out, no, option);
                return std::nullopt;
            }
            state = State::Yes;
            AppendNegotiation(out, yes, option);
            return Change{local, true, false};
        case State::Yes:
            if (on)
                return std::nullopt;
            state = State::No;
            AppendNegotiation(out, no, option);
            return Change{local, false, false};
        case State::WantYes:
            state = on ? State::Yes : State::No;
            return Change{local, on, true};
    }
    return std::nullopt;
}

}  // namespace quelt::telnet
