// The reader's side of the Toledo Prix exchange: STX, five digits or five letters, ETX. The digits
// are the display's counts, which the checkout reads as kilograms with three decimals.

#include "scale/prix.h"

namespace quelt::scale {

std::optional<FrameMeaning> ParsePrixFrame(std::string_view frame) {
    if (frame.size() != 7 || frame.front() != '\x02' || frame.back() != '\x03')
        return std::nullopt;
    const std::string_view body = frame.substr(1, 5);
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    // The letters stand for the first state that applies: no weight to show (over capacity, or
    // more than five digits), below zero, moving; what a letter hides stays untold.
    if (body == "SSSSS")
        return meaning;
    if (body == "NNNNN") {
        r.under = true;
        return meaning;
    }
    r.over = false;
    r.under = false;
    if (body == "IIIII") {
        r.stable = false;
        return meaning;
    }
    if (body.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    r.text = std::string(body);
    r.weight = WeightNumber(r.text).value_or(0) / 1000;
    r.decimals = 3;
    r.unit = "kg";
    r.stable = true;
    return meaning;
}

std::unique_ptr<FrameDecoder> PrixDecoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "\x02", .ends = '\x03', .reopens = true, .longest = 8}, ParsePrixFrame, gap);
}

}  // namespace quelt::scale
