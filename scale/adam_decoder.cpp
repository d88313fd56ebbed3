// The reader's side of Adam Equipment balances: one line of 16 characters and CR LF, the sign, the
// weight right-aligned in 12, the unit in three; -OL- and -UL- in the weight's place. The line
// tells neither motion nor net.

#include "encoding/number_text.h"
#include "scale/adam.h"

namespace quelt::scale {

std::optional<FrameMeaning> ParseAdamFrame(std::string_view frame) {
    if (frame.size() != 18 || !frame.ends_with("\r\n") || !PrintableAscii(frame.substr(0, 16)))
        return std::nullopt;
    const char sign = frame[0];
    const std::string_view weight = TrimBlanks(frame.substr(1, 12));
    const std::string unit(TrimBlanks(frame.substr(13, 3)));
    if ((sign != ' ' && sign != '-') ||
        unit.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
        return std::nullopt;
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    if (weight == "-OL-" || weight == "-UL-") {
        r.over = weight == "-OL-";
        r.under = !*r.over;
        return meaning;
    }
    r.text = (sign == '-' ? "-" : "") + std::string(weight);
    r.weight = WeightNumber(r.text, &r.decimals);
    if (!r.weight || weight.starts_with('-'))
        return std::nullopt;
    r.unit = unit;
    r.over = false;
    r.under = false;
    return meaning;
}

std::unique_ptr<FrameDecoder> AdamDecoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "", .ends = '\n', .reopens = false, .longest = 64}, ParseAdamFrame, gap);
}

}  // namespace quelt::scale
