// The readers' decoders meet whatever a line delivers: any bytes, in any pieces, at any times. No
// byte is dropped in silence, a weight read is a number, and the pieces a line cuts the bytes into
// change nothing while no gap passes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/formats.h"
#include "encoding/layout_decoders.h"
#include "fuzz_check.h"
#include "scale/protocol_registry.h"

namespace {

using quelt::fuzz::Check;
using namespace quelt;

constexpr ReadTime kGap{100'000};

std::unique_ptr<FrameDecoder> DecoderOf(unsigned char pick) {
    const auto rows = scale::ProtocolRows();
    const std::size_t which = pick % (rows.size() + kFixedLayouts);
    if (which < rows.size())
        return rows[which].decoder(kGap);
    return LayoutDecoder(static_cast<std::int16_t>(which - rows.size()), kGap);
}

struct Seen {
    std::string bytes;  // every event's bytes, in order
    std::vector<std::string> readings;
};

void Take(Seen& seen, const std::vector<DecodeEvent>& events, ReadTime& last) {
    for (const DecodeEvent& e : events) {
        Check(e.at >= last, "events come in their time's order");
        last = e.at;
        Check(!e.bytes.empty(), "an event has its bytes");
        seen.bytes += e.bytes;
        if (e.kind != DecodeEvent::Kind::kReading)
            continue;
        const FrameReading& r = e.reading;
        Check(!r.weight || std::isfinite(*r.weight), "a weight is a number");
        Check(!r.weight || !r.text.empty(), "a weight read has its text");
        Check(!(r.over.value_or(false) && r.under.value_or(false)), "never over and under at once");
        seen.readings.push_back(e.bytes + "|" + r.text);
    }
}

// The bytes in pieces of `step` bytes, `tick` microseconds apart, then a long silence.
Seen Decode(unsigned char pick, std::string_view bytes, std::size_t step, std::int64_t tick) {
    auto decoder = DecoderOf(pick);
    Seen seen;
    ReadTime now{0};
    ReadTime last{0};
    for (std::size_t i = 0; i < bytes.size(); i += step) {
        now += ReadTime(tick);
        if (decoder->Deadline() <= now)
            Take(seen, decoder->Idle(decoder->Deadline()), last);
        Take(seen, decoder->Feed(bytes.substr(i, step), now), last);
    }
    Take(seen, decoder->Idle(now + ReadTime(10'000'000)), last);
    Check(decoder->Deadline() == ReadTime::max(), "nothing waits after a long silence");
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const unsigned char pick = data[0];
    const std::size_t step = 1 + data[1] % 32;
    const std::int64_t tick = static_cast<std::int64_t>(data[2]) * 1000;  // 0 to 255 ms
    const std::string_view bytes = quelt::fuzz::AsText(data + 3, size - 3);

    const Seen whole = Decode(pick, bytes, bytes.empty() ? 1 : bytes.size(), 0);
    Check(whole.bytes == bytes, "every byte is in an event: a frame, a cut, or unframed");
    const Seen pieces = Decode(pick, bytes, step, 0);
    Check(pieces.bytes == bytes && pieces.readings == whole.readings,
          "the pieces a line delivers change nothing while no gap passes");
    const Seen timed = Decode(pick, bytes, step, tick);
    Check(timed.bytes == bytes, "with gaps too, every byte is in an event");
    return 0;
}
