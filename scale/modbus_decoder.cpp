// The reader's side of Modbus RTU: the reader is the client. It reads holding registers 0 to 11 of
// the default map (the weights, the status word, the decimals, the unit and the increment) and
// decodes the server's answer; the commands are writes of the command register. A frame's length
// follows from its function (and byte count); its CRC is its checksum.

#include "encoding/reading_text.h"
#include "scale/modbus.h"

namespace quelt::scale {

namespace {

constexpr std::size_t kPolledBytes = 24;  // twelve registers
constexpr std::size_t kLongest = 256;     // the longest RTU frame

unsigned Byte(std::string_view frame, std::size_t i) {
    return static_cast<unsigned char>(frame[i]);
}

std::int32_t Int32At(std::string_view data, std::size_t reg) {
    const std::size_t i = 2 * reg;
    const std::uint32_t value =
        Byte(data, i) << 24 | Byte(data, i + 1) << 16 | Byte(data, i + 2) << 8 | Byte(data, i + 3);
    return static_cast<std::int32_t>(value);
}

unsigned Uint16At(std::string_view data, std::size_t reg) {
    return Byte(data, 2 * reg) << 8 | Byte(data, 2 * reg + 1);
}

// The length of the answer that begins `soFar`, once its first bytes tell it; 0 while they do not,
// std::string::npos for bytes that begin no answer.
std::size_t AnswerLength(std::string_view soFar) {
    if (soFar.empty())
        return 0;
    const unsigned unit = Byte(soFar, 0);
    if (unit == 0 || unit > 247)
        return std::string::npos;
    if (soFar.size() < 2)
        return 0;
    const unsigned function = Byte(soFar, 1);
    if ((function & 0x80) != 0)
        return (function & 0x7F) >= 1 && (function & 0x7F) <= 43 ? 5 : std::string::npos;
    switch (function) {
        case 1:
        case 2:
        case 3:
        case 4:
            return soFar.size() < 3 ? 0 : 5 + Byte(soFar, 2);
        case 5:
        case 6:
        case 15:
        case 16:
            return 8;
        default:
            return std::string::npos;
    }
}

const char* UnitName(unsigned code) {
    switch (code) {
        case 0:
            return "lb";
        case 1:
            return "kg";
        case 2:
            return "g";
        case 3:
            return "oz";
        default:
            return "";
    }
}

std::optional<FrameMeaning> RegistersRead(std::string_view data) {
    if (data.size() != kPolledBytes)
        return Reply("registers read: " + std::to_string(data.size() / 2));
    const unsigned status = Uint16At(data, 8);
    const unsigned decimals = Uint16At(data, 9);
    if (decimals > 9)
        return std::nullopt;
    FrameMeaning meaning;
    FrameReading& r = meaning.reading;
    r.decimals = static_cast<int>(decimals);
    r.unit = UnitName(Uint16At(data, 10));
    r.stable = (status & 0x01) != 0;
    r.zero = (status & 0x02) != 0;
    r.basis = (status & 0x04) != 0 ? Basis::kNet : Basis::kGross;
    r.over = (status & 0x08) != 0;
    r.under = (status & 0x10) != 0;
    if (*r.over && *r.under)
        return std::nullopt;
    double scale = 1;
    for (unsigned i = 0; i < decimals; ++i)
        scale *= 10;
    r.tare = Int32At(data, 4) / scale;
    // The error bit: over or under range, no valid weight.
    if ((status & 0x40) == 0) {
        const double displayed = Int32At(data, 6) / scale;
        r.weight = displayed;
        r.text = WeightText(displayed, r.decimals);
    }
    return meaning;
}

std::optional<FrameMeaning> Meaning(std::string_view frame) {
    const unsigned function = Byte(frame, 1);
    const std::string_view body = frame.substr(2, frame.size() - 4);
    if ((function & 0x80) != 0)
        return Reply("exception " + std::to_string(Byte(frame, 2)) + " to function " +
                     std::to_string(function & 0x7F));
    if (function == 3 || function == 4)
        return RegistersRead(body.substr(1));
    if (function == 6 && Uint16At(body, 0) == 16) {
        static constexpr const char* kCommands[] = {"nothing", "zero", "tare", "clear tare", "preset tare"};
        const unsigned code = Uint16At(body, 1);
        return Reply(std::string("command written: ") + (code < 5 ? kCommands[code] : "unknown"));
    }
    return Reply("function " + std::to_string(function) + " answered");
}

class ModbusAnswers final : public FrameDecoder {
public:
    explicit ModbusAnswers(ReadTime gap) : gap_(gap) {}

    std::vector<DecodeEvent> Feed(std::string_view bytes, ReadTime now) override {
        std::vector<DecodeEvent> events;
        if (bytes.empty())
            return events;
        if (!pending_.empty() && now - last_ > gap_)
            cut(events, last_ + gap_);
        pending_ += bytes;
        last_ = now;
        for (;;) {
            const std::size_t length = AnswerLength(pending_);
            if (length == std::string::npos || length > kLongest) {
                unframed(events, 1, now);
                continue;
            }
            if (length == 0 || pending_.size() < length)
                break;
            const std::string frame = pending_.substr(0, length);
            const bool crc = HasModbusCrc(frame);
            std::optional<FrameMeaning> meaning = Meaning(frame);
            // A frame with a bad CRC is only a reading's: anything else may be bytes that begin none.
            if (!meaning || (!crc && !meaning->isReading)) {
                unframed(events, 1, now);
                continue;
            }
            DecodeEvent event;
            event.kind = meaning->isReading ? DecodeEvent::Kind::kReading : DecodeEvent::Kind::kReply;
            event.at = now;
            event.bytes = frame;
            event.reading = std::move(meaning->reading);
            event.reading.checksum = crc ? ChecksumResult::kGood : ChecksumResult::kBad;
            event.note = std::move(meaning->note);
            events.push_back(std::move(event));
            pending_.erase(0, length);
        }
        return events;
    }

    std::vector<DecodeEvent> Idle(ReadTime now) override {
        std::vector<DecodeEvent> events;
        if (!pending_.empty() && now - last_ >= gap_)
            cut(events, now);
        return events;
    }

    ReadTime Deadline() const override { return pending_.empty() ? ReadTime::max() : last_ + gap_; }
    void Clear() override { pending_.clear(); }

private:
    void unframed(std::vector<DecodeEvent>& events, std::size_t n, ReadTime at) {
        DecodeEvent event;
        event.at = at;
        event.bytes = pending_.substr(0, n);
        AddEvent(events, std::move(event));
        pending_.erase(0, n);
    }

    void cut(std::vector<DecodeEvent>& events, ReadTime at) {
        DecodeEvent event;
        event.kind = DecodeEvent::Kind::kCut;
        event.at = at;
        event.bytes = std::move(pending_);
        event.note = "a gap of " + std::to_string(gap_.count() / 1000) + " ms";
        events.push_back(std::move(event));
        pending_.clear();
    }

    ReadTime gap_;
    std::string pending_;
    ReadTime last_{0};
};

}  // namespace

std::unique_ptr<FrameDecoder> ModbusDecoder(ReadTime gap) {
    return std::make_unique<ModbusAnswers>(gap);
}

}  // namespace quelt::scale
