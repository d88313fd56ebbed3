#include "encoding/frame_decoder.h"

#include <algorithm>
#include <cmath>

#include "encoding/number_text.h"

namespace quelt {

ReadTime FrameGapFor(double charsPerSecond) {
    constexpr ReadTime kShortest{100'000};
    if (charsPerSecond <= 0)
        return kShortest;
    const auto tenCharacters = ReadTime(static_cast<std::int64_t>(std::ceil(10e6 / charsPerSecond)));
    return std::max(kShortest, tenCharacters);
}

CutFrameDecoder::CutFrameDecoder(FrameShape shape, FrameParse parse, ReadTime gap)
    : shape_(shape), parse_(std::move(parse)), gap_(gap) {}

void AddEvent(std::vector<DecodeEvent>& events, DecodeEvent event) {
    if (event.kind == DecodeEvent::Kind::kUnframed && event.bytes.empty())
        return;
    if (event.kind == DecodeEvent::Kind::kUnframed && !events.empty() &&
        events.back().kind == DecodeEvent::Kind::kUnframed) {
        events.back().bytes += event.bytes;
        events.back().at = event.at;
        return;
    }
    events.push_back(std::move(event));
}

std::vector<DecodeEvent> FinishDecoding(FrameDecoder& decoder) {
    std::vector<DecodeEvent> events;
    // Each deadline ends something, so this ends; the bound keeps a faulty decoder from looping.
    for (int i = 0; i < 16 && decoder.Deadline() != ReadTime::max(); ++i)
        AddEvents(events, decoder.Idle(decoder.Deadline()));
    return events;
}

void AddEvents(std::vector<DecodeEvent>& events, std::vector<DecodeEvent> more) {
    for (DecodeEvent& event : more)
        AddEvent(events, std::move(event));
}

bool PrintableAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

FrameMeaning Reply(std::string note) {
    FrameMeaning meaning;
    meaning.isReading = false;
    meaning.note = std::move(note);
    return meaning;
}

void CutFrameDecoder::cut(std::vector<DecodeEvent>& events, std::string note, ReadTime at) {
    DecodeEvent event;
    event.kind = DecodeEvent::Kind::kCut;
    event.at = at;
    event.bytes = std::move(frame_);
    event.note = std::move(note);
    events.push_back(std::move(event));
    frame_.clear();
    inFrame_ = false;
}

void CutFrameDecoder::finish(std::vector<DecodeEvent>& events, ReadTime at) {
    DecodeEvent event;
    event.at = at;
    if (std::optional<FrameMeaning> meaning = parse_(frame_)) {
        event.kind = meaning->isReading ? DecodeEvent::Kind::kReading : DecodeEvent::Kind::kReply;
        event.reading = std::move(meaning->reading);
        event.note = std::move(meaning->note);
    }
    event.bytes = std::move(frame_);
    AddEvent(events, std::move(event));
    frame_.clear();
    inFrame_ = false;
}

std::vector<DecodeEvent> CutFrameDecoder::Feed(std::string_view bytes, ReadTime now) {
    std::vector<DecodeEvent> events;
    if (bytes.empty())
        return events;
    if (inFrame_ && now - last_ > gap_)
        cut(events, "a gap of " + std::to_string((now - last_).count() / 1000) + " ms", last_ + gap_);
    std::string unframed;
    const auto putUnframed = [&] {
        DecodeEvent event;
        event.at = now;
        event.bytes = std::move(unframed);
        AddEvent(events, std::move(event));
        unframed.clear();
    };
    const bool anyOpens = shape_.opens.empty();
    for (const char c : bytes) {
        const bool opener = !anyOpens && shape_.opens.find(c) != std::string_view::npos;
        if (!inFrame_) {
            if (!anyOpens && !opener) {
                unframed.push_back(c);
                continue;
            }
            putUnframed();
            inFrame_ = true;
            frame_.assign(1, c);
        } else if (opener && shape_.reopens) {
            cut(events, "the next frame began", now);
            inFrame_ = true;
            frame_.assign(1, c);
        } else {
            frame_.push_back(c);
        }
        // A frame's opening byte is never its end, even where the two are one byte.
        if (c == shape_.ends && !(frame_.size() == 1 && opener)) {
            finish(events, now);
        } else if (frame_.size() >= shape_.longest) {
            // No frame of the protocol is this long: its bytes belong to none.
            unframed += frame_;
            frame_.clear();
            inFrame_ = false;
        }
    }
    putUnframed();
    last_ = now;
    return events;
}

std::vector<DecodeEvent> CutFrameDecoder::Idle(ReadTime now) {
    std::vector<DecodeEvent> events;
    if (inFrame_ && now - last_ >= gap_)
        cut(events, "a gap of " + std::to_string(gap_.count() / 1000) + " ms", now);
    return events;
}

ReadTime CutFrameDecoder::Deadline() const {
    return inFrame_ ? last_ + gap_ : ReadTime::max();
}

void CutFrameDecoder::Clear() {
    inFrame_ = false;
    frame_.clear();
}

std::optional<double> WeightNumber(std::string_view text, int* decimals) {
    text = TrimBlanks(text);
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        i = 1;
    double value = 0;
    int digits = 0;
    int after = -1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && after < 0) {
            after = 0;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            ++digits;
            if (after >= 0)
                ++after;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || digits > 15)
        return std::nullopt;
    const int places = std::max(after, 0);
    value /= std::pow(10.0, places);
    if (decimals != nullptr)
        *decimals = places;
    return negative ? -value : value;
}

}  // namespace quelt
