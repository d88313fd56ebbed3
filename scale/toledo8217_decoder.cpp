// The reader's side of the Toledo 8213 / 8217 demand protocol: STX, the weight or "?" and a status
// byte, CR. A weight is sent only when it can be sold: stable, within the range, not negative.

#include "scale/toledo8217.h"

namespace quelt::scale {

std::optional<FrameMeaning> ParseToledo8217Frame(std::string_view frame) {
    if (frame.size() < 3 || frame.front() != '\x02' || frame.back() != '\r')
        return std::nullopt;
    const std::string_view body = frame.substr(1, frame.size() - 2);
    if (body == "E" || body == "F")
        return Reply(body == "E" ? "echo test begun" : "echo test ended");
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    if (body.size() == 2 && body[0] == '?') {
        const auto s = static_cast<unsigned char>(body[1]);
        // Bit 6 set and bit 7 clear; never over capacity and under zero at once.
        if ((s & 0xC0) != 0x40 || (s & 0x06) == 0x06)
            return std::nullopt;
        r.stable = (s & 0x01) == 0;
        r.over = (s & 0x02) != 0;
        r.under = (s & 0x04) != 0;
        r.zero = (s & 0x10) != 0;
        r.basis = (s & 0x20) != 0 ? Basis::kNet : Basis::kGross;
        return meaning;
    }
    if (body.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    r.text = std::string(body);
    r.weight = WeightNumber(r.text, &r.decimals);
    if (!r.weight)
        return std::nullopt;
    r.stable = true;
    r.over = false;
    r.under = false;
    return meaning;
}

std::unique_ptr<FrameDecoder> Toledo8217Decoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "\x02", .ends = '\r', .reopens = true, .longest = 32}, ParseToledo8217Frame, gap);
}

}  // namespace quelt::scale
