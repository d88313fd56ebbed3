#include "app/input_cap.h"

#include <algorithm>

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

std::string InputCap::input() {
    if (reached())
        return {};
    std::string taken = inner_.input();
    if (static_cast<std::int64_t>(taken.size()) > limit_ - taken_)
        taken.resize(static_cast<std::size_t>(limit_ - taken_));  // only with InputLen 0 or above 1
    taken_ += static_cast<std::int64_t>(taken.size());
    return taken;
}

}  // namespace quelt
