#include "encoding/layout_decoders.h"

#include "encoding/formats.h"
#include "encoding/number_text.h"

namespace quelt {

namespace {

// A weight text can be as long as the sender's weight box; a frame of this many bytes has no end
// in sight.
constexpr std::size_t kLongestLayoutFrame = 1024;

bool Digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

}  // namespace

bool IsClockStamp(std::string_view t) {
    if (t.size() != kClockStampSize)
        return false;
    return Digits(t.substr(0, 2)) && t[2] == ':' && Digits(t.substr(3, 2)) && t[5] == ':' &&
           Digits(t.substr(6, 2)) && t[8] == ' ' && (t.substr(9, 2) == "AM" || t.substr(9, 2) == "PM") &&
           t[11] == ' ' && Digits(t.substr(12, 2)) && t[14] == '/' && Digits(t.substr(15, 2)) &&
           t[17] == '/' && Digits(t.substr(18, 4));
}

std::optional<FrameMeaning> ParseLayoutFrame(std::int16_t code, std::string_view frame) {
    const LayoutParts parts = LayoutOf(code);
    if (frame.size() < parts.lead.size() + parts.suffix.size() || !frame.starts_with(parts.lead) ||
        !frame.ends_with(parts.suffix))
        return std::nullopt;
    std::string_view body =
        frame.substr(parts.lead.size(), frame.size() - parts.lead.size() - parts.suffix.size());
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    if (body.size() >= kClockStampSize && IsClockStamp(body.substr(body.size() - kClockStampSize))) {
        r.stamp = std::string(body.substr(body.size() - kClockStampSize));
        body.remove_suffix(kClockStampSize);
    }
    if (!parts.middle.empty()) {
        if (!body.ends_with(parts.middle))
            return std::nullopt;
        body.remove_suffix(parts.middle.size());
    }
    // The terminator and the lead never stand inside a weight the layout carries whole.
    if (!parts.lead.empty() && body.find(parts.lead.front()) != std::string_view::npos)
        return std::nullopt;
    r.text = std::string(TrimBlanks(body));
    r.weight = WeightNumber(r.text, &r.decimals);
    if (parts.suffix.find("lb") != std::string_view::npos)
        r.unit = "lb";
    return meaning;
}

std::unique_ptr<FrameDecoder> LayoutDecoder(std::int16_t code, ReadTime gap) {
    const LayoutParts parts = LayoutOf(code);
    FrameShape shape;
    shape.opens = parts.lead.substr(0, parts.lead.empty() ? 0 : 1);
    shape.ends = parts.suffix.back();
    shape.longest = kLongestLayoutFrame;
    return std::make_unique<CutFrameDecoder>(
        shape, [code](std::string_view frame) { return ParseLayoutFrame(code, frame); }, gap);
}

}  // namespace quelt
