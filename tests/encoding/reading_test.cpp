// The layouts of quelt send read back, a reading's lines for a person and for scripts, and a run's
// counts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoding/formats.h"
#include "encoding/layout_decoders.h"
#include "encoding/reading_stats.h"
#include "encoding/reading_text.h"

namespace quelt {
namespace {

using Kind = DecodeEvent::Kind;
constexpr ReadTime kGap{100'000};

std::vector<DecodeEvent> Decode(std::int16_t code, std::string_view bytes) {
    auto decoder = LayoutDecoder(code, kGap);
    std::vector<DecodeEvent> events = decoder->Feed(bytes, ReadTime{0});
    AddEvents(events, decoder->Idle(ReadTime{10'000'000}));
    return events;
}

TEST(LayoutDecoders, EveryLayoutReadsBackTheWeightAndTheTimeStampItWasSentWith) {
    struct Weight {
        std::string sent;
        std::string text;
        std::optional<double> number;
    };
    const std::vector<Weight> weights{
        {"123456", "123456", 123456},     {"  1234", "1234", 1234},  // the counter with spaces
        {"000120", "000120", 120},        {"-12.50", "-12.50", -12.5},
        {"12 kg", "12 kg", std::nullopt},  // a typed text that is no number
        {"", "", std::nullopt},
    };
    const std::string stamp = "09:06:10 AM 03/07/2024";
    for (std::int16_t code = 0; code < kFixedLayouts; ++code) {
        for (const Weight& w : weights) {
            for (const std::string& timeStamp : {std::string(), stamp}) {
                SCOPED_TRACE(std::string(FormatLabel(code)) + " \"" + w.sent + "\" " + timeStamp);
                const std::string stream = ComposeStream(code, w.sent, timeStamp, "");
                const std::vector<DecodeEvent> events = Decode(code, stream + stream);
                ASSERT_EQ(events.size(), 2u);
                for (const DecodeEvent& e : events) {
                    ASSERT_EQ(e.kind, Kind::kReading);
                    EXPECT_EQ(e.bytes, stream);
                    EXPECT_EQ(e.reading.text, w.text);
                    EXPECT_EQ(e.reading.weight, w.number);
                    EXPECT_EQ(e.reading.stamp, timeStamp);
                    EXPECT_EQ(e.reading.checksum, ChecksumResult::kNone);
                    // A fixed suffix tells no state.
                    EXPECT_FALSE(e.reading.stable || e.reading.over || e.reading.under || e.reading.zero);
                }
            }
        }
    }
}

TEST(LayoutDecoders, TheUnitIsThatTheSuffixSpells) {
    const std::vector<std::pair<std::int16_t, std::string>> cases{{0, ""},   {1, ""},   {2, "lb"}, {3, ""},
                                                                  {4, "lb"}, {5, "lb"}, {6, "lb"}};
    for (const auto& [code, unit] : cases) {
        const std::vector<DecodeEvent> events = Decode(code, ComposeStream(code, "5", "", ""));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].reading.unit, unit) << FormatLabel(code);
    }
}

// Another layout's frames are not taken for this one's, where the layouts differ in their fixed
// parts; what is not a frame is counted, byte for byte.
TEST(LayoutDecoders, AnotherLayoutsFramesAreNotReadAsThisOnes) {
    const std::vector<std::pair<std::int16_t, std::int16_t>> pairs{{1, 0}, {0, 3}, {4, 5},
                                                                   {5, 4}, {2, 6}, {3, 1}};
    for (const auto& [sent, read] : pairs) {
        SCOPED_TRACE(std::string(FormatLabel(sent)) + " read as " + std::string(FormatLabel(read)));
        const std::string stream = ComposeStream(sent, "123456", "", "");
        const std::vector<DecodeEvent> events = Decode(read, stream + stream);
        std::string all;
        for (const DecodeEvent& e : events) {
            EXPECT_NE(e.kind, Kind::kReading);
            all += e.bytes;
        }
        EXPECT_EQ(all, stream + stream);
    }
}

DecodeEvent AReading() {
    DecodeEvent e;
    e.kind = Kind::kReading;
    e.at = ReadTime{1'250'000};
    e.bytes = "\nZ1G  \"x\r";
    e.reading.text = "-1.50";
    e.reading.weight = -1.5;
    e.reading.decimals = 2;
    e.reading.unit = "kg";
    e.reading.basis = Basis::kNet;
    e.reading.stable = false;
    e.reading.over = false;
    e.reading.under = false;
    e.reading.checksum = ChecksumResult::kBad;
    return e;
}

TEST(ReadingText, TheLinesOfEachFormatSayWhatTheFrameSaysAndNoMore) {
    ReadingLineOptions options;
    options.start = WallTime{1'700'000'000'000'000, 3600};
    options.raw = true;
    options.format = ReadingFormat::kJsonl;
    EXPECT_EQ(ReadingLine(AReading(), options),
              "{\"time\":\"2023-11-14T23:13:21.250+01:00\",\"elapsed\":1.250000,\"weight\":-1.50,"
              "\"text\":\"-1.50\",\"unit\":\"kg\",\"net\":true,\"stable\":false,\"zero\":null,\"over\":false,"
              "\"under\":false,\"checksum\":false,\"raw\":\"0A 5A 31 47 20 20 22 78 0D\"}\n");
    options.format = ReadingFormat::kCsv;
    EXPECT_EQ(ReadingHeader(options),
              "time,elapsed,weight,text,unit,net,stable,zero,over,under,checksum,raw\n");
    EXPECT_EQ(ReadingLine(AReading(), options),
              "2023-11-14T23:13:21.250+01:00,1.250000,-1.50,\"-1.50\",kg,true,false,,false,false,false,"
              "0A 5A 31 47 20 20 22 78 0D\n");
    options.format = ReadingFormat::kText;
    options.raw = false;
    EXPECT_EQ(ReadingHeader(options), "");
    EXPECT_EQ(ReadingLine(AReading(), options),
              "2023-11-14T23:13:21.250+01:00 1.250 -1.50 kg net motion checksum BAD\n");

    // A frame with a status and no weight, and a weight text that is no number and holds a quote.
    DecodeEvent status;
    status.kind = Kind::kReading;
    status.reading.over = true;
    options.format = ReadingFormat::kJsonl;
    EXPECT_EQ(
        ReadingLine(status, options),
        "{\"time\":\"2023-11-14T23:13:20.000+01:00\",\"elapsed\":0.000000,\"weight\":null,\"text\":null,"
        "\"unit\":null,\"net\":null,\"stable\":null,\"zero\":null,\"over\":true,\"under\":null,"
        "\"checksum\":null}\n");
    DecodeEvent odd;
    odd.kind = Kind::kReading;
    odd.reading.text = "1\"2\x01";
    EXPECT_NE(ReadingLine(odd, options).find("\"text\":\"1\\\"2\\u0001\""), std::string::npos);
    options.format = ReadingFormat::kCsv;
    EXPECT_NE(ReadingLine(odd, options).find(",\"1\"\"2\x01\","), std::string::npos);
    options.format = ReadingFormat::kText;
    EXPECT_NE(ReadingLine(odd, options).find(" \"1\"2\\x01\""), std::string::npos);
}

TEST(ReadingStats, TheSummaryCountsEveryKindAndTheGapsBetweenReadings) {
    ReadingStats stats;
    const auto reading = [](std::int64_t ms, double weight, bool stable, ChecksumResult checksum) {
        DecodeEvent e;
        e.kind = Kind::kReading;
        e.at = ReadTime{ms * 1000};
        e.reading.weight = weight;
        e.reading.decimals = 1;
        e.reading.unit = "kg";
        e.reading.stable = stable;
        e.reading.checksum = checksum;
        return e;
    };
    // 101 readings 100 ms apart but one 300 ms gap; the one after it in motion until the next.
    std::int64_t ms = 0;
    for (int i = 0; i <= 100; ++i) {
        ms += i == 50 ? 300 : i == 0 ? 0 : 100;
        stats.Add(reading(ms, i == 60 ? 99.0 : 1.0 + i / 10.0, i != 51, ChecksumResult::kGood));
    }
    stats.Add(reading(ms + 100, 1000.0, true, ChecksumResult::kBad));  // a bad weight is no weight
    DecodeEvent unframed;
    unframed.bytes = "abc";
    stats.Add(unframed);
    DecodeEvent cut;
    cut.kind = Kind::kCut;
    stats.Add(cut);
    EXPECT_EQ(stats.readings(), 102);
    EXPECT_EQ(stats.badChecksums(), 1);
    EXPECT_EQ(stats.goodChecksums(), 101);
    EXPECT_EQ(stats.unframedBytes(), 3);
    EXPECT_EQ(stats.cutFrames(), 1);
    const auto gaps = stats.gaps();
    ASSERT_TRUE(gaps);
    EXPECT_EQ(gaps->p50, ReadTime{100'000});
    EXPECT_EQ(gaps->p99, ReadTime{100'000});
    EXPECT_EQ(gaps->max, ReadTime{300'000});
    EXPECT_EQ(stats.inMotion(), ReadTime{100'000});
    EXPECT_DOUBLE_EQ(*stats.lowest(), 1.0);
    EXPECT_DOUBLE_EQ(*stats.highest(), 99.0);
    const std::vector<std::string> summary = stats.Summary();
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[0], "102 readings, 9.8 a second");
    EXPECT_EQ(summary[1], "gaps p50 100.0 ms, p99 100.0 ms, max 300.0 ms");
    EXPECT_EQ(summary[2], "1 bad checksum, 1 cut frame, 3 unframed bytes, 0 replies, in motion 0.100 s");
    EXPECT_EQ(summary[3], "weight 1.0 to 99.0 kg");
}

TEST(ReadingStats, NothingReadGivesOnlyTheCounts) {
    const std::vector<std::string> summary = ReadingStats().Summary();
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0], "0 readings");
}

}  // namespace
}  // namespace quelt
