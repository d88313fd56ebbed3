#include "runs/input_cap.h"

#include <algorithm>
#include <limits>

namespace quelt {

InputCap::InputCap(CommControl& inner, std::int64_t limit) : inner_(inner), limit_(limit) {
    inner_.onComm = [this] {
        if (onComm && !reached())
            onComm();
    };
    inner_.onPortLost = [this](const std::string& reason) {
        if (onPortLost)
            onPortLost(reason);
    };
}

InputCap::~InputCap() {
    inner_.onComm = nullptr;
    inner_.onPortLost = nullptr;
}

void InputCap::setPortOpen(bool open) {
    if (open && !inner_.portOpen())
        taken_ = 0;  // every run counts from its own first byte
    inner_.setPortOpen(open);
}

std::int64_t InputCap::inBufferCount() const {
    return std::min(inner_.inBufferCount(), limit_ - taken_);
}

void InputCap::setInputLen(std::int16_t n) {
    inner_.setInputLen(n);
    inputLen_ = n;
}

std::string InputCap::input() {
    std::string taken;
    appendInput(taken);
    return taken;
}

// The inner control is asked for no more than the limit leaves, so that what lies beyond it stays
// where it is, unread.
void InputCap::appendInput(std::string& text) {
    constexpr std::int64_t kMostPerCall = std::numeric_limits<std::int16_t>::max();
    std::int64_t want = std::min(limit_ - taken_, inputLen_ == 0 ? limit_ : std::int64_t{inputLen_});
    while (want > 0 && inner_.inBufferCount() > 0) {
        const std::int64_t ask = std::min(want, kMostPerCall);
        inner_.setInputLen(static_cast<std::int16_t>(ask));
        const std::size_t before = text.size();
        inner_.appendInput(text);
        const auto got = static_cast<std::int64_t>(text.size() - before);
        taken_ += got;
        want -= got;
        if (got < ask)
            break;
    }
    inner_.setInputLen(inputLen_);
}

}  // namespace quelt
