// The reader's side of NCI: every reply opens with LF and ends with CR ETX; a weight reply holds
// two lines, the weight and unit, then the status bytes.

#include <cctype>

#include "scale/nci.h"

namespace quelt::scale {

namespace {

constexpr int kByteFollows = 0x40;

// Two or three status bytes, bits 4 and 5 set in each, bit 6 of the second saying whether a third
// follows.
bool ReadStatus(std::string_view status, FrameReading& r) {
    if (status.size() != 2 && status.size() != 3)
        return false;
    for (std::size_t i = 0; i < status.size(); ++i) {
        const auto b = static_cast<unsigned char>(status[i]);
        const bool follows = (b & kByteFollows) != 0;
        if ((b & 0x80) != 0 || (b & 0x30) != 0x30 || follows != (i == 1 && status.size() == 3))
            return false;
    }
    const auto first = static_cast<unsigned char>(status[0]);
    const auto second = static_cast<unsigned char>(status[1]);
    if ((second & 0x03) == 0x03)
        return false;  // over capacity and under zero at once: no indicator says that
    r.stable = (first & 0x01) == 0;
    r.zero = (first & 0x02) != 0;
    r.under = (second & 0x01) != 0;
    r.over = (second & 0x02) != 0;
    if (status.size() == 3)
        r.basis = (static_cast<unsigned char>(status[2]) & 0x04) != 0 ? Basis::kNet : Basis::kGross;
    return true;
}

bool IsNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool Letters(std::string_view text) {
    for (const char c : text) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return false;
    }
    return !text.empty();
}

}  // namespace

std::optional<FrameMeaning> ParseNciFrame(std::string_view frame) {
    if (frame.size() < 4 || frame.front() != '\n' || !frame.ends_with("\r\x03"))
        return std::nullopt;
    const std::string_view body = frame.substr(1, frame.size() - 3);
    if (body == "?")
        return Reply("unknown command");
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    const std::size_t split = body.find("\r\n");
    if (split == std::string_view::npos)
        return ReadStatus(body, r) ? std::optional(meaning) : std::nullopt;
    const std::string_view first = body.substr(0, split);
    if (!ReadStatus(body.substr(split + 2), r))
        return std::nullopt;
    std::size_t digits = 0;
    while (digits < first.size() && IsNumberChar(first[digits]))
        ++digits;
    const std::string_view number = first.substr(0, digits);
    const std::string_view unit = first.substr(digits);
    if (digits == 0)
        return Letters(unit) ? std::optional(Reply("unit " + LowerAscii(unit))) : std::nullopt;
    if (unit.empty()) {
        if (number.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return Reply("raw count " + std::string(number));
    }
    if (!Letters(unit))
        return std::nullopt;
    r.text = std::string(number);
    r.weight = WeightNumber(r.text, &r.decimals);
    if (!r.weight)
        return std::nullopt;
    r.unit = LowerAscii(unit);
    return meaning;
}

std::unique_ptr<FrameDecoder> NciDecoder(ReadTime gap) {
    return std::make_unique<CutFrameDecoder>(
        FrameShape{.opens = "\n", .ends = '\x03', .reopens = false, .longest = 64}, ParseNciFrame, gap);
}

}  // namespace quelt::scale
