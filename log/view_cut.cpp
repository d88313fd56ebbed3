#include "log/view_cut.h"

#include <string>

#include "encoding/control_names.h"

namespace quelt {

namespace {

// Whether `tail` is the start of one "<NAME> ", short of all of it.
bool StartsAName(std::string_view tail) {
    for (const ControlName& control : kControlNames) {
        const std::size_t whole = control.name.size() + 3;  // "<", the name, "> "
        if (tail.size() >= whole) {
            continue;
        }
        std::string full = "<";
        full.append(control.name);
        full += "> ";
        if (std::string_view(full).substr(0, tail.size()) == tail) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::size_t ViewCutBack(ViewKind kind, std::string_view before) {
    if (before.empty()) {
        return 0;
    }
    if (kind == ViewKind::Decimal) {
        // Every "(code) " ends with its space, and has none inside.
        const std::size_t space = before.rfind(' ');
        return space == std::string_view::npos ? before.size() : before.size() - space - 1;
    }
    // Other bytes stand for themselves; only a named character spans several. The earliest "<" that
    // starts a name cut short goes with what follows it: a "<" typed as text only makes the cut a
    // little earlier, still between two characters of the stream.
    const std::size_t from =
        before.size() > kViewCutLookBack - 1 ? before.size() - (kViewCutLookBack - 1) : 0;
    for (std::size_t at = from; at < before.size(); ++at) {
        if (before[at] == '<' && StartsAName(before.substr(at))) {
            return before.size() - at;
        }
    }
    return 0;
}

}  // namespace quelt
