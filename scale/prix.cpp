#include "scale/prix.h"

namespace quelt::scale {

namespace {

constexpr char kEnq = '\x05';
constexpr int kDigits = 5;
constexpr std::int64_t kLargest = 99999;

std::string Framed(std::string body) {
    body.insert(body.begin(), '\x02');
    body.push_back('\x03');
    return body;
}

}  // namespace

std::string PrixWeightReply(const Reading& r) {
    const std::int64_t weight = r.displayed();
    // The checkout takes the digits as the weight; a weight it may not charge for gets five letters
    // instead, the worst state first: the display cannot show it, then below zero, then moving.
    if (r.overCapacity || weight > kLargest) {
        return Framed(std::string(kDigits, 'S'));
    }
    if (r.underZero || weight < 0) {
        return Framed(std::string(kDigits, 'N'));
    }
    if (r.motion) {
        return Framed(std::string(kDigits, 'I'));
    }
    return Framed(ZeroPaddedCounts(weight, 0, kDigits));
}

Response PrixCommand(std::string_view command, Indicator& indicator, Millis now) {
    Response response;
    if (command.size() == 1 && command[0] == kEnq) {
        response.reply = PrixWeightReply(indicator.Read(now));
    } else {
        response.refused = true;
    }
    return response;
}

}  // namespace quelt::scale
