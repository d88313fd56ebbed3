// The reader's side of the Toledo continuous output: STX, status words A B C, six weight digits,
// six tare digits, CR, and a checksum byte that the indicator may or may not send.

#include <cmath>

#include "scale/toledo.h"

namespace quelt::scale {

namespace {

constexpr char kStx = '\x02';
constexpr std::size_t kFrameSize = 17;  // STX to CR

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The six digits with the point where status word A puts it; codes 0 and 1 are dummy zeros after
// the digits.
std::string Placed(std::string_view digits, int code) {
    std::string text(digits);
    if (code == 0)
        text += "00";
    else if (code == 1)
        text += "0";
    else if (code > 2)
        text.insert(text.size() - static_cast<std::size_t>(code - 2), 1, '.');
    return text;
}

// Bit 5 set and bit 7 clear, as every status word has them; bit 6 clear where it means nothing
// (SWB bit 6 is "not zeroed since power-up", SWC bit 6 "keyboard tare" in some manuals).
bool StatusWord(char c, bool bit6Free) {
    const auto b = static_cast<unsigned char>(c);
    return (b & 0x80) == 0 && (b & 0x20) != 0 && (bit6Free || (b & 0x40) == 0);
}

// Holds each frame until the byte after its CR shows whether a checksum follows: the checksum
// itself (good), the STX of the next frame or silence (none), or any other byte (bad).
class ToledoFrames final : public FrameDecoder {
public:
    explicit ToledoFrames(ReadTime gap)
        : frames_(FrameShape{.opens = "\x02", .ends = '\r', .reopens = true, .longest = kFrameSize},
                  ParseToledoFrame, gap),
          gap_(gap) {}

    std::vector<DecodeEvent> Feed(std::string_view bytes, ReadTime now) override {
        std::vector<DecodeEvent> events;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (pending_) {
                if (now - pending_->at > gap_) {
                    release(events, ChecksumResult::kNone);
                } else if (c == ToledoChecksum(pending_->bytes)) {
                    pending_->bytes.push_back(c);
                    release(events, ChecksumResult::kGood);
                    continue;
                } else if (c == kStx) {
                    release(events, ChecksumResult::kNone);
                } else {
                    pending_->bytes.push_back(c);
                    release(events, ChecksumResult::kBad);
                    continue;
                }
            }
            for (DecodeEvent& event : frames_.Feed(bytes.substr(i, 1), now)) {
                if (event.kind == DecodeEvent::Kind::kReading)
                    pending_ = std::move(event);
                else
                    AddEvent(events, std::move(event));
            }
        }
        return events;
    }

    std::vector<DecodeEvent> Idle(ReadTime now) override {
        std::vector<DecodeEvent> events;
        if (pending_ && now - pending_->at >= gap_)
            release(events, ChecksumResult::kNone);
        AddEvents(events, frames_.Idle(now));
        return events;
    }

    ReadTime Deadline() const override {
        const ReadTime own = pending_ ? pending_->at + gap_ : ReadTime::max();
        return std::min(own, frames_.Deadline());
    }

    void Clear() override {
        pending_.reset();
        frames_.Clear();
    }

private:
    void release(std::vector<DecodeEvent>& events, ChecksumResult checksum) {
        pending_->reading.checksum = checksum;
        AddEvent(events, std::move(*pending_));
        pending_.reset();
    }

    CutFrameDecoder frames_;
    ReadTime gap_;
    std::optional<DecodeEvent> pending_;
};

}  // namespace

std::optional<FrameMeaning> ParseToledoFrame(std::string_view frame) {
    if (frame.size() != kFrameSize || frame.front() != kStx || frame.back() != '\r')
        return std::nullopt;
    const char a = frame[1];
    const char b = frame[2];
    const char c = frame[3];
    const std::string_view weight = frame.substr(4, 6);
    const std::string_view tare = frame.substr(10, 6);
    if (!StatusWord(a, false) || !StatusWord(b, true) || !StatusWord(c, true) || !AllDigits(weight) ||
        !AllDigits(tare))
        return std::nullopt;
    const int code = a & 0x07;
    const int increment = (a >> 3) & 0x03;
    if (increment == 0)
        return std::nullopt;
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    const bool negative = (b & 0x02) != 0;
    r.text = (negative ? "-" : "") + Placed(weight, code);
    r.weight = WeightNumber(r.text, &r.decimals);
    r.tare = WeightNumber(Placed(tare, code));
    r.basis = (b & 0x01) != 0 ? Basis::kNet : Basis::kGross;
    r.stable = (b & 0x08) == 0;
    const bool outOfRange = (b & 0x04) != 0;
    // One bit for both ends of the range: the sign tells which.
    r.over = outOfRange && !negative;
    r.under = outOfRange && negative;
    r.unit = (c & 0x01) != 0 ? "g" : (b & 0x10) != 0 ? "kg" : "lb";
    return meaning;
}

std::unique_ptr<FrameDecoder> ToledoDecoder(ReadTime gap) {
    return std::make_unique<ToledoFrames>(gap);
}

}  // namespace quelt::scale
