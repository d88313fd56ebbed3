#include "scale/sbi.h"

#include <gtest/gtest.h>

#include "readings.h"
#include "scale/engine.h"

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;
using test::R;

TEST(SbiTest, PrintoutsOfStatesInBothFormats) {
    // 22 characters: six of identifier, the sign, a space, the weight in eight, a space, the unit in
    // three (blank in motion), CR LF; 16 without the identifier.
    const struct {
        const char* name;
        Reading reading;
        std::string with;
        std::string without;
    } cases[] = {
        {"1.250 kg", R(1250).In(Unit::kKg, 3, 1), "G     +    1.250 kg \r\n", "+    1.250 kg \r\n"},
        {"motion: no unit", R(1250).In(Unit::kKg, 3, 1).Motion(), "G     +    1.250    \r\n",
         "+    1.250    \r\n"},
        {"net", R(2000).Tare(750), "N     +    12.50 lb \r\n", "+    12.50 lb \r\n"},
        {"negative net", R(500).Tare(750), "N     -     2.50 lb \r\n", "-     2.50 lb \r\n"},
        {"zero", R(0).In(Unit::kG, 1, 1), "G     +      0.0 g  \r\n", "+      0.0 g  \r\n"},
        {"negative in the zero band", R(-5), "G     -     0.05 lb \r\n", "-     0.05 lb \r\n"},
        {"grams, no decimals", R(1255).In(Unit::kG, 0, 1), "G     +     1255 g  \r\n", "+     1255 g  \r\n"},
        {"oz", R(1234).In(Unit::kOz, 3, 1), "G     +    1.234 oz \r\n", "+    1.234 oz \r\n"},
        {"over capacity", R(50010), "Stat        H       \r\n", "      H       \r\n"},
        {"under zero", R(-21), "Stat        L       \r\n", "      L       \r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SbiPrint(c.reading, true), c.with) << c.name;
        EXPECT_EQ(SbiPrint(c.reading, false), c.without) << c.name;
        EXPECT_EQ(c.with.size(), 22u) << c.name;
        EXPECT_EQ(c.without.size(), 16u) << c.name;
    }
}

TEST(SbiTest, KeysByCommand) {
    const struct {
        const char* command;
        bool moving;
        std::int64_t fineLoad;
        std::string reply;
        std::int64_t grossAfter;
        std::int64_t tareAfter;
        bool refused;
    } cases[] = {
        {"\x1bP", false, 15000, "G     +     1.50 lb \r\n", 150, 0, false},
        {"\x1bP", true, 15000, "G     +     1.50    \r\n", 150, 0, false},  // at once, in motion too
        {"\x1bkP", false, 15000, "G     +     1.50 lb \r\n", 150, 0, false},
        {"\x1bp_", false, 15000, "G     +     1.50 lb \r\n", 150, 0, false},
        {"P", false, 15000, "G     +     1.50 lb \r\n", 150, 0, false},  // the ESC left out
        {"\x1bT", false, 15000, "", 0, 0, false},                        // near zero: zeroes
        {"\x1bT", false, 1500000, "", 15000, 15000, false},              // above the zero range: tares
        {"\x1bT", true, 15000, "", 150, 0, true},
        {"\x1bT", false, -1500000, "", -15000, 0, true},  // below the zero range, and no tare of it
        {"\x1bU", false, 15000, "", 150, 150, false},
        {"\x1b"
         "f4_",
         false, 15000, "", 150, 150, false},
        {"\x1bU", true, 15000, "", 150, 0, true},
        {"\x1bV", false, 15000, "", 0, 0, false},
        {"\x1b"
         "f3_",
         false, 15000, "", 0, 0, false},
        {"\x1bV", false, 1500000, "", 15000, 0, true},
        {"\x1bK", false, 15000, "", 150, 0, false},
        {"\x1bR", false, 15000, "", 150, 0, false},
        {"\x1bX", false, 15000, "", 150, 0, true},
        {"\x1b"
         "x9_",
         false, 15000, "", 150, 0, true},
        {"SI", false, 15000, "", 150, 0, true},
    };
    for (const auto& c : cases) {
        Indicator indicator;
        if (c.moving) {
            indicator.SetLoad(4900ms, c.fineLoad);
        } else {
            indicator.SettleLoad(c.fineLoad);
        }
        const Response response = SbiCommand(c.command, indicator, 5s, ProtocolOptions{});
        const Reading after = indicator.Read(5s);
        SCOPED_TRACE(testing::Message() << c.command << " moving " << c.moving << " load " << c.fineLoad);
        EXPECT_EQ(response.reply, c.reply);
        EXPECT_EQ(response.refused, c.refused);
        EXPECT_EQ(after.gross, c.grossAfter);
        EXPECT_EQ(after.tare, c.tareAfter);
    }
}

TEST(SbiTest, IdentificationLinesHaveThePrintoutsWidth) {
    Indicator indicator;
    ProtocolOptions with;
    ProtocolOptions without;
    without.sbiIdentifier = false;
    const struct {
        const char* command;
        std::string text;
    } cases[] = {{"\x1bx1_", "QUELT SBI"}, {"\x1bx2_", "0123456789"}, {"\x1bx3_", "01-01-01"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SbiCommand(c.command, indicator, 1s, with).reply,
                  c.text + std::string(20 - c.text.size(), ' ') + "\r\n");
        EXPECT_EQ(SbiCommand(c.command, indicator, 1s, without).reply,
                  c.text + std::string(14 - c.text.size(), ' ') + "\r\n");
    }
}

TEST(SbiTest, CommandsEndAtTheirLetterOrUnderscoreWithCrLfOptional) {
    const struct {
        const char* bytes;
        std::vector<std::string> commands;
    } cases[] = {
        {"\x1bP", {"\x1bP"}},
        {"\x1bP\r\n", {"\x1bP"}},
        {"\x1bP\x1bT\x1bP", {"\x1bP", "\x1bT", "\x1bP"}},
        {"\x1bx1_\r\n\x1bx2_", {"\x1bx1_", "\x1bx2_"}},
        {"\x1b"
         "f3_",
         {"\x1b"
          "f3_"}},
        {"\x1bkP", {"\x1bkP"}},
        {"\x1bx1\r\n", {"\x1bx1"}},  // a letter-and-digit command without its "_" ends at the line end
        {"\x1bx1\x1bP", {"\x1bP"}},  // or is dropped for the next ESC
        {"P\r\n", {"P"}},            // the ESC left out
        {"\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        SbiCommands framer;
        EXPECT_EQ(framer.Feed(c.bytes, Millis{0}), c.commands) << c.bytes;
    }
    // Byte by byte, as a driver that writes a character at a time.
    SbiCommands framer;
    std::vector<std::string> got;
    for (const char c : std::string_view("\x1bx2_\r\n\x1bP\r\n")) {
        for (std::string& command : framer.Feed(std::string(1, c), Millis{0})) {
            got.push_back(std::move(command));
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"\x1bx2_", "\x1bP"}));
}

TEST(SbiTest, AutoprintIsTheContinuousOutput) {
    EngineConfig config;
    config.protocol = Protocol::kSbi;
    config.mode = Mode::kContinuous;
    config.indicator = IndicatorConfig{Unit::kKg, 3, 1, 15000};
    config.initialMicros = 1'250'000;
    ScaleEngine engine(config);
    EXPECT_EQ(engine.Advance(0ms).send, "G     +    1.250 kg \r\n");
    EXPECT_EQ(engine.Advance(100ms).send, "G     +    1.250 kg \r\n");
}

}  // namespace
}  // namespace quelt::scale
