// Every protocol's decoder reads back what its encoder sends, in every state of the indicator, and
// never takes another protocol's frames for a weight.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "encoding/formats.h"
#include "encoding/layout_decoders.h"
#include "readings.h"
#include "scale/protocol.h"
#include "scale/protocol_registry.h"
#include "scale/toledo.h"

namespace quelt::scale {
namespace {

using test::R;
using Kind = DecodeEvent::Kind;

constexpr ReadTime kGap{100'000};
constexpr ReadTime kLater{10'000'000};

// Every event of `bytes` fed at once, then of the silence after them.
std::vector<DecodeEvent> Decode(FrameDecoder& decoder, std::string_view bytes) {
    std::vector<DecodeEvent> events = decoder.Feed(bytes, ReadTime{1000});
    AddEvents(events, decoder.Idle(kLater));
    return events;
}

std::vector<DecodeEvent> Decode(const ProtocolRow& row, std::string_view bytes) {
    auto decoder = row.decoder(kGap);
    return Decode(*decoder, bytes);
}

std::string AllBytes(const std::vector<DecodeEvent>& events) {
    std::string all;
    for (const DecodeEvent& e : events)
        all += e.bytes;
    return all;
}

struct State {
    const char* name;
    Reading reading;
};

Reading WithCapacity(Reading r, std::int64_t capacity) {
    r.capacity = capacity;
    r.overCapacity = r.gross > capacity + 9 * r.increment;
    return r;
}

std::vector<State> States() {
    return {
        {"stable gross", R(1234)},
        {"motion", R(1234).Motion()},
        {"centre of zero", R(0)},
        {"net", R(1500).Tare(500)},
        {"net in motion", R(1500).Tare(500).Motion()},
        {"negative net", R(200).Tare(500)},
        {"negative gross within range", R(-10)},
        {"under zero", R(-100)},
        {"over capacity", R(60000)},
        {"over capacity with a tare", R(60000).Tare(500)},
        {"kg, three decimals, increment 5", WithCapacity(R(123455).In(Unit::kKg, 3, 5), 500000)},
        {"grams, no decimals", R(1234).In(Unit::kG, 0, 1)},
        {"ounces, one decimal, increment 2", R(1234).In(Unit::kOz, 1, 2)},
        {"not zeroed since power-up", R(1234).NotZeroed()},
    };
}

// What a protocol's weight frame must always tell, and how it tells a negative weight.
struct Carries {
    bool unit, basis, zero;
    bool negativeIsUnder;  // a negative displayed weight shows as under zero
    bool motion = true;    // every frame in motion tells it
    bool range = true;     // every frame tells over capacity and under zero
    // The weight as counts a thousand to the kilogram, as many as the frame has digits for; 0 for
    // the weight in its unit with its decimals.
    std::int64_t countsUpTo = 0;
    bool unitWhileMoving = true;  // the unit stands in a frame in motion too
};

Carries CarriesOf(Protocol p) {
    switch (p) {
        case Protocol::kToledo:
            return {true, true, false, false};
        case Protocol::kSma:
            return {true, true, true, false};
        case Protocol::kSics:
            return {true, false, false, false};
        case Protocol::kNci:
            return {true, true, true, true};
        case Protocol::kToledo8217:
            return {false, false, false, true};
        case Protocol::kModbus:
            return {true, true, true, false};
        case Protocol::kPrix:
            return {false, false, false, true, true, false, 99999};
        case Protocol::kAdam:
            return {true, false, false, false, false};
        case Protocol::kSbi:
            return {true, true, false, false, true, true, 0, false};
        case Protocol::kCount:
            break;
    }
    return {};
}

std::string UnitOf(Protocol p, Unit unit) {
    if (p == Protocol::kToledo && unit == Unit::kOz)
        return "lb";  // the output has no bit for ounces
    return std::string(UnitName(unit));
}

// An indicator in the state of `r`: its configuration, the tare taken, the load on it, the motion.
Indicator IndicatorIn(const Reading& r) {
    Indicator indicator(IndicatorConfig{r.unit, r.decimals, r.increment, r.capacity});
    if (r.netMode) {
        indicator.SettleLoad(r.tare * kFinePerCount);
        indicator.Tare(Millis{0});
    }
    indicator.SettleLoad(r.gross * kFinePerCount);
    indicator.SetForcedMotion(r.motion);
    indicator.SetZeroedSincePowerUp(r.zeroedSincePowerUp);
    return indicator;
}

// What the protocol sends in that state: its continuous frame, or, for a protocol that only
// answers, its answer to the reader's weight request; and the reading it was made from.
std::pair<std::string, Reading> FrameOf(const ProtocolRow& row, const Reading& state) {
    const std::string frame = row.frame(state, false, ProtocolOptions{});
    if (!frame.empty())
        return {frame, state};
    Indicator indicator = IndicatorIn(state);
    Session session;
    CommandSplitter splitter(row.id);
    std::string reply;
    for (const std::string& command : splitter.Feed(row.requests.weight, Millis{0}))
        reply +=
            HandleCommand(row.id, command, indicator, session, Millis{0}, false, ProtocolOptions{}).reply;
    return {reply, indicator.Read(Millis{0})};
}

TEST(Decoders, EveryProtocolReadsBackItsOwnFrameInEveryState) {
    for (const ProtocolRow& row : ProtocolRows()) {
        const Carries carries = CarriesOf(row.id);
        for (const State& state : States()) {
            SCOPED_TRACE(std::string(row.name) + ": " + state.name);
            const auto [frame, truth] = FrameOf(row, state.reading);
            ASSERT_FALSE(frame.empty());
            const std::vector<DecodeEvent> events = Decode(row, frame);
            ASSERT_EQ(events.size(), 1u) << AllBytes(events);
            const DecodeEvent& e = events[0];
            ASSERT_EQ(e.kind, Kind::kReading) << e.note;
            EXPECT_EQ(e.bytes, frame);
            const FrameReading& r = e.reading;
            const bool outOfRange = truth.overCapacity || truth.underZero;
            const bool under = truth.underZero || (carries.negativeIsUnder && truth.displayed() < 0);
            // What the protocols tell: the motion, the ends of the range.
            const bool beyondDigits = carries.countsUpTo > 0 && truth.displayed() > carries.countsUpTo;
            if (carries.range) {
                ASSERT_TRUE(r.over.has_value());
                ASSERT_TRUE(r.under.has_value());
            }
            if (r.over) {
                EXPECT_EQ(*r.over, truth.overCapacity);
            }
            if (r.under) {
                EXPECT_EQ(*r.under, under);
            }
            if (r.stable)
                EXPECT_EQ(*r.stable, !truth.motion);
            else
                EXPECT_TRUE(outOfRange || under || beyondDigits || !carries.motion)
                    << "only an out-of-range reply may leave the motion untold";
            if (truth.motion && !outOfRange && !under && !beyondDigits && carries.motion) {
                EXPECT_TRUE(r.stable.has_value());
            }
            if (r.zero)
                EXPECT_EQ(*r.zero, truth.centreOfZero);
            else
                EXPECT_FALSE(carries.zero);
            if (r.basis != Basis::kUnknown)
                EXPECT_EQ(r.basis == Basis::kNet, truth.netMode);
            else
                EXPECT_TRUE(!carries.basis || (!r.weight && outOfRange))
                    << "only a range code may leave net untold";
            if (r.weight && carries.countsUpTo > 0) {
                EXPECT_DOUBLE_EQ(*r.weight, static_cast<double>(truth.displayed()) / 1000) << r.text;
            } else if (r.weight) {
                const double expected =
                    static_cast<double>(std::min<std::int64_t>(truth.displayed(), 999999)) /
                    std::pow(10.0, truth.decimals);
                EXPECT_DOUBLE_EQ(*r.weight, expected) << r.text;
                EXPECT_EQ(r.decimals, truth.decimals);
                if (carries.unit && (carries.unitWhileMoving || !truth.motion)) {
                    EXPECT_EQ(r.unit, UnitOf(row.id, truth.unit));
                }
            } else {
                // A weight is left out only where the protocol sends none: out of range, or not
                // one a point-of-sale terminal may take.
                EXPECT_TRUE(outOfRange || under || truth.motion || beyondDigits)
                    << "no weight in " << AllBytes(events);
            }
            if (row.id == Protocol::kToledo || row.id == Protocol::kModbus)
                EXPECT_EQ(r.checksum, ChecksumResult::kGood);
            else
                EXPECT_EQ(r.checksum, ChecksumResult::kNone);
        }
    }
}

// Frames one after the other, in pieces as a line delivers them: each read once, nothing left over.
TEST(Decoders, AStreamOfFramesInPiecesGivesEachReadingOnce) {
    for (const ProtocolRow& row : ProtocolRows()) {
        SCOPED_TRACE(std::string(row.name));
        std::string stream;
        for (const State& state : States())
            stream += FrameOf(row, state.reading).first;
        auto decoder = row.decoder(kGap);
        std::vector<DecodeEvent> events;
        for (std::size_t i = 0; i < stream.size(); i += 3)
            AddEvents(events, decoder->Feed(std::string_view(stream).substr(i, 3), ReadTime(1000 + 10 * i)));
        AddEvents(events, decoder->Idle(kLater));
        EXPECT_EQ(AllBytes(events), stream);
        std::size_t readings = 0;
        for (const DecodeEvent& e : events)
            readings += e.kind == Kind::kReading ? 1 : 0;
        EXPECT_EQ(readings, States().size());
        EXPECT_EQ(events.size(), States().size());
    }
}

// A protocol's frames read as another protocol, or as one of the send layouts, give no weight: a
// reader on the wrong protocol sees unframed bytes and cut frames, never a wrong weight as good.
TEST(Decoders, AnotherProtocolsFramesGiveNoWeight) {
    std::vector<std::unique_ptr<FrameDecoder>> (*all)() = [] {
        std::vector<std::unique_ptr<FrameDecoder>> decoders;
        for (const ProtocolRow& row : ProtocolRows())
            decoders.push_back(row.decoder(kGap));
        for (std::int16_t code = 0; code < kFixedLayouts; ++code)
            decoders.push_back(LayoutDecoder(code, kGap));
        return decoders;
    };
    for (const ProtocolRow& sender : ProtocolRows()) {
        std::string stream;
        for (const State& state : States())
            stream += FrameOf(sender, state.reading).first;
        auto decoders = all();
        for (std::size_t i = 0; i < decoders.size(); ++i) {
            if (i == static_cast<std::size_t>(&sender - ProtocolRows().data()))
                continue;
            SCOPED_TRACE(std::string(sender.name) + " read by decoder " + std::to_string(i));
            const std::vector<DecodeEvent> events = Decode(*decoders[i], stream);
            EXPECT_EQ(AllBytes(events), stream);
            for (const DecodeEvent& e : events)
                EXPECT_FALSE(e.kind == Kind::kReading && e.reading.weight) << e.reading.text;
        }
    }
}

TEST(Decoders, AToledoFrameTellsItsChecksumGoodBadOrNone) {
    const ProtocolRow& row = RowOf(Protocol::kToledo);
    const Reading reading = R(1234);
    const std::string with = ToledoFrame(reading, false, true);
    const std::string without = ToledoFrame(reading, false, false);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<ChecksumResult> checksums;
    };
    const std::vector<Case> cases{
        {"good", with + with, {ChecksumResult::kGood, ChecksumResult::kGood}},
        {"spoilt",
         ToledoCorrupt(with, ProtocolOptions{}) + with,
         {ChecksumResult::kBad, ChecksumResult::kGood}},
        {"none, then the next frame", without + without, {ChecksumResult::kNone, ChecksumResult::kNone}},
        {"none, then silence", without, {ChecksumResult::kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DecodeEvent> events = Decode(row, c.bytes);
        ASSERT_EQ(events.size(), c.checksums.size());
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].kind, Kind::kReading);
            EXPECT_EQ(events[i].reading.checksum, c.checksums[i]);
        }
        EXPECT_EQ(AllBytes(events), c.bytes);
    }
}

// The scale's "partial" fault: half a frame, a pause longer than the gap, the rest. The first half
// is a cut frame at the gap; the rest is no frame, and the frame after it reads again.
TEST(Decoders, AFrameCutByAGapIsReportedAndTheNextReads) {
    for (const ProtocolRow& row : ProtocolRows()) {
        SCOPED_TRACE(std::string(row.name));
        const std::string frame = FrameOf(row, R(1234)).first;
        const std::string first = frame.substr(0, frame.size() / 2);
        const std::string rest = frame.substr(frame.size() / 2);
        auto decoder = row.decoder(kGap);
        std::vector<DecodeEvent> events = decoder->Feed(first, ReadTime{1000});
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(decoder->Deadline(), ReadTime{1000} + kGap);
        AddEvents(events, decoder->Idle(ReadTime{1000} + kGap));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Kind::kCut);
        EXPECT_EQ(events[0].bytes, first);
        AddEvents(events, decoder->Feed(rest + frame, ReadTime{201'000}));
        AddEvents(events, decoder->Idle(kLater));
        EXPECT_EQ(AllBytes(events), frame + frame);
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, Kind::kReading);
        // NCI's status line stands alone as a frame too: the rest may hold one, never a weight.
        for (std::size_t i = 1; i + 1 < events.size(); ++i)
            EXPECT_FALSE(events[i].kind == Kind::kReading && events[i].reading.weight)
                << "the rest of a cut frame read as a weight";
    }
}

// The replies to the requests a reader sends: acknowledgements and refusals are replies, told
// apart from readings.
TEST(Decoders, RepliesToRequestsAreRepliesWithWhatTheySay) {
    struct Case {
        Protocol protocol;
        std::string bytes;
        std::string note;
    };
    const std::vector<Case> cases{
        {Protocol::kSics, "Z A\r\n", "Z done"},
        {Protocol::kSics, "Z I\r\n", "Z not carried out now"},
        {Protocol::kSics, "T S      12.34 lb\r\n", "T tare 12.34 lb"},
        {Protocol::kSics, "TAC A\r\n", "TAC done"},
        {Protocol::kSics, "ES\r\n", "error ES"},
        {Protocol::kSics, "S I\r\n", "no stable weight in time"},
        {Protocol::kSma, "\nE1G  ----------lb \r", "zero refused"},
        {Protocol::kSma, "\nT1G  ----------lb \r", "tare refused"},
        {Protocol::kSma, "\n 1T        5.00lb \r", "tare 5.00 lb"},
        {Protocol::kSma, "\n?\r", "unknown command"},
        {Protocol::kNci, "\n?\r\x03", "unknown command"},
        {Protocol::kNci, "\nlb\r\n0p0\r\x03", "unit lb"},
        {Protocol::kToledo8217,
         "\x02"
         "E\r",
         "echo test begun"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<DecodeEvent> events = Decode(RowOf(c.protocol), c.bytes);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Kind::kReply);
        EXPECT_EQ(events[0].note, c.note);
    }
}

// Bytes before a frame and between frames are unframed, in order, joined where they touch.
TEST(Decoders, BytesOutsideFramesAreUnframedInOrder) {
    const ProtocolRow& row = RowOf(Protocol::kToledo8217);
    const std::string frame = row.frame(R(125), false, ProtocolOptions{});
    const std::vector<DecodeEvent> events = Decode(row, "ab" + frame + "\xff\x01" + frame);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, Kind::kUnframed);
    EXPECT_EQ(events[0].bytes, "ab");
    EXPECT_EQ(events[1].kind, Kind::kReading);
    EXPECT_EQ(events[2].kind, Kind::kUnframed);
    EXPECT_EQ(events[2].bytes, "\xff\x01");
    EXPECT_EQ(events[3].kind, Kind::kReading);
}

}  // namespace
}  // namespace quelt::scale

namespace quelt::scale {
namespace {

// A status that says over capacity and under zero at once is no indicator's: its frame is refused
// rather than read as either.
TEST(Decoders, AStatusOverAndUnderAtOnceIsNoFrame) {
    const std::vector<std::pair<Protocol, std::string>> cases{
        {Protocol::kNci, "\n0s0\r\x03"},
        {Protocol::kToledo8217, "\x02?F\r"},
    };
    for (const auto& [protocol, bytes] : cases) {
        const std::vector<DecodeEvent> events = Decode(RowOf(protocol), bytes);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, Kind::kUnframed) << bytes;
    }
}

}  // namespace
}  // namespace quelt::scale
