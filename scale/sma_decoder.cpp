// The reader's side of SMA SCP-01: every reply stands between LF and CR; the standard reply is
// LF s r n m f, ten characters of weight and three of unit, CR.

#include "encoding/number_text.h"
#include "scale/sma.h"

namespace quelt::scale {

namespace {

constexpr std::size_t kStandardSize = 20;  // LF, five status characters, 10 weight, 3 unit, CR
constexpr std::string_view kDashes = "----------";

std::optional<FrameMeaning> StandardReply(std::string_view body) {
    const char s = body[0];
    const char r = body[1];
    const char n = body[2];
    const char m = body[3];
    const std::string_view weight = body.substr(5, 10);
    const std::string_view unit = TrimBlanks(body.substr(15, 3));
    if (std::string_view(" OUZET").find(s) == std::string_view::npos || r < '0' || r > '9' ||
        std::string_view("GNT").find(n) == std::string_view::npos || (m != ' ' && m != 'M') ||
        body[4] != ' ' || !PrintableAscii(body) ||
        unit.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") !=
            std::string_view::npos)
        return std::nullopt;
    if (weight == kDashes) {
        if (s == 'E')
            return Reply("zero refused");
        if (s == 'T')
            return Reply("tare refused");
        return Reply("no stable weight in time");
    }
    FrameMeaning meaning;
    FrameReading& reading = meaning.reading;
    reading.text = std::string(TrimBlanks(weight));
    reading.weight = WeightNumber(reading.text, &reading.decimals);
    if (!reading.weight)
        return std::nullopt;
    reading.unit = LowerAscii(unit);
    if (n == 'T')
        return Reply("tare " + reading.text + (unit.empty() ? "" : " ") + reading.unit);
    reading.basis = n == 'N' ? Basis::kNet : Basis::kGross;
    reading.stable = m != 'M';
    // The status tells the first of over, under and centre of zero that applies; none is set at
    // once with another.
    if (s == 'E' || s == 'T')
        return std::nullopt;  // a refusal carries dashes, never a weight
    reading.over = s == 'O';
    reading.under = s == 'U';
    reading.zero = s == 'Z';
    return meaning;
}

}  // namespace

std::optional<FrameMeaning> ParseSmaFrame(std::string_view frame) {
    if (frame.size() < 3 || frame.front() != '\n' || frame.back() != '\r')
        return std::nullopt;
    const std::string_view body = frame.substr(1, frame.size() - 2);
    if (frame.size() == kStandardSize)
        return StandardReply(body);
    if (body == "?")
        return Reply("unknown command");
    // The information replies: "SMA:1/1.0", "TYP:S", "CAP:...", "CMD:...", "END:".
    if (body.size() >= 4 && body[3] == ':' && PrintableAscii(body))
        return Reply(std::string(body));
    return std::nullopt;
}

std::unique_ptr<FrameDecoder> SmaDecoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "\n", .ends = '\r', .reopens = true, .longest = 64}, ParseSmaFrame, gap);
}

}  // namespace quelt::scale
