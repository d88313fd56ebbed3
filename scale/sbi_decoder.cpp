// The reader's side of the SBI printout: 22 characters with the six of the identifier (G gross,
// N net, Stat a special code), or the 16 after it; the sign, the weight right-aligned in 8, the
// unit, blank while the weight moves; H and L in the weight's place over and under the range.

#include "encoding/number_text.h"
#include "scale/sbi.h"

namespace quelt::scale {

std::optional<FrameMeaning> ParseSbiFrame(std::string_view frame) {
    if ((frame.size() != 22 && frame.size() != 16) || !frame.ends_with("\r\n") ||
        !PrintableAscii(frame.substr(0, frame.size() - 2)))
        return std::nullopt;
    const bool identified = frame.size() == 22;
    const std::string_view id = identified ? TrimBlanks(frame.substr(0, 6)) : std::string_view();
    const std::string_view line = frame.substr(identified ? 6 : 0, 14);
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    const std::string_view special = TrimBlanks(line);
    if ((!identified || id == "Stat") && (special == "H" || special == "L")) {
        r.over = special == "H";
        r.under = !*r.over;
        return meaning;
    }
    if (identified && id != "G" && id != "N")
        return std::nullopt;
    const char sign = line[0];
    const std::string_view weight = TrimBlanks(line.substr(2, 8));
    const std::string_view unit = TrimBlanks(line.substr(11, 3));
    if ((sign != '+' && sign != '-') || line[1] != ' ' || line[10] != ' ' ||
        unit.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string_view::npos)
        return std::nullopt;
    r.text = (sign == '-' ? "-" : "") + std::string(weight);
    r.weight = WeightNumber(r.text, &r.decimals);
    if (!r.weight || weight.starts_with('-') || weight.starts_with('+'))
        return std::nullopt;
    r.unit = std::string(unit);
    // The unit is left out while the weight moves.
    r.stable = !unit.empty();
    if (identified)
        r.basis = id == "N" ? Basis::kNet : Basis::kGross;
    r.over = false;
    r.under = false;
    return meaning;
}

std::unique_ptr<FrameDecoder> SbiDecoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "", .ends = '\n', .reopens = false, .longest = 64}, ParseSbiFrame, gap);
}

}  // namespace quelt::scale
