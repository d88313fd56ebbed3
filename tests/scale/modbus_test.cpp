#include "scale/modbus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "scale/engine.h"
#include "scale/modbus_map.h"

// Frames are written in hexadecimal from the Modbus Application Protocol document's examples
// and the register layouts it and the serial line guide give, not from the encoder here.
namespace quelt::scale {
namespace {

using namespace std::chrono_literals;

std::string Hex(std::string_view text) {
    std::string bytes;
    int high = -1;
    for (const char c : text) {
        if (c == ' ') {
            continue;
        }
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

std::string Show(std::string_view bytes) {
    std::string text;
    char code[4];
    for (const char c : bytes) {
        std::snprintf(code, sizeof code, "%02X", static_cast<unsigned char>(c));
        text += (text.empty() ? "" : " ") + std::string(code);
    }
    return text;
}

ModbusMap Map(std::string_view text) {
    ModbusMapParse parsed = ParseModbusMap(text);
    EXPECT_TRUE(parsed.map) << parsed.ErrorText();
    return parsed.map ? std::move(*parsed.map) : ModbusMap{};
}

// An indicator of 500.00 lb with a stable load of `counts` (hundredths of a pound).
Indicator Loaded(std::int64_t counts, std::int64_t capacity = 50000) {
    IndicatorConfig config;
    config.capacity = capacity;
    Indicator indicator(config);
    indicator.SettleLoad(counts * kFinePerCount);
    return indicator;
}

constexpr Millis kNow{10'000};

std::string Pdu(Indicator& indicator, std::string_view request, const ModbusMap& map = DefaultModbusMap()) {
    Session session;
    return Show(AnswerModbusPdu(Hex(request), indicator, session, kNow, map).pdu);
}

TEST(ModbusCrc, MatchesTheCatalogueCheckValueAndAPublishedFrame) {
    EXPECT_EQ(ModbusCrc("123456789"), 0x4B37);  // CRC-16/MODBUS check value
    // A meter manual's Read Device Identification request, CRC low byte first.
    EXPECT_EQ(Show(WithModbusCrc(Hex("01 2B 0E 01 00"))), "01 2B 0E 01 00 70 77");
    EXPECT_EQ(Show(WithModbusCrc(Hex("01 03 00 00 00 02"))), "01 03 00 00 00 02 C4 0B");
    EXPECT_TRUE(HasModbusCrc(Hex("01 2B 0E 01 00 70 77")));
    EXPECT_FALSE(HasModbusCrc(Hex("01 2B 0E 01 00 77 70")));
    EXPECT_FALSE(HasModbusCrc(Hex("01 2B")));
}

// A map whose bits at `first` on read back the protocol document's example reply: each bit a
// status condition that is on (stable) or off (motion) on a stable scale.
std::string BitsMap(std::string_view table, int first, std::string_view replyBits, int count) {
    const std::string bits = Hex(replyBits);
    std::string text;
    for (int i = 0; i < count; ++i) {
        const bool on =
            (static_cast<unsigned char>(bits[static_cast<std::size_t>(i / 8)]) >> (i % 8) & 1) != 0;
        text += std::string(table) + " " + std::to_string(first + i) + (on ? " stable\n" : " motion\n");
    }
    return text;
}

// The protocol document's example of each function, byte for byte, on a map that puts the example's
// registers where the example has them.
TEST(ModbusPdu, AnswersTheProtocolDocumentsExamples) {
    struct Case {
        const char* name;
        std::string map;
        std::int64_t gross;
        std::int64_t capacity;
        const char* request;
        const char* reply;
    };
    std::string tenClearTareCoils;
    for (int i = 0; i < 10; ++i) {
        tenClearTareCoils += "coil " + std::to_string(0x13 + i) + " clear-tare\n";
    }
    const std::vector<Case> cases{
        {"read coils 20-38", BitsMap("coil", 0x13, "CD 6B 05", 19), 0, 50000, "01 00 13 00 13",
         "01 03 CD 6B 05"},
        {"read discrete inputs 197-218", BitsMap("discrete", 0xC4, "AC DB 35", 22), 0, 50000,
         "02 00 C4 00 16", "02 03 AC DB 35"},
        {"read holding registers 108-110",
         "holding 107 uint16 gross\nholding 108 uint16 tare\nholding 109 uint16 capacity\n", 555, 100,
         "03 00 6B 00 03", "03 06 02 2B 00 00 00 64"},
        {"read input register 9", "input 8 uint16 gross\n", 10, 50000, "04 00 08 00 01", "04 02 00 0A"},
        {"write single coil 173", "coil 172 tare\n", 555, 50000, "05 00 AC FF 00", "05 00 AC FF 00"},
        {"write single register 2", "holding 1 uint16 command\n", 555, 50000, "06 00 01 00 03",
         "06 00 01 00 03"},
        {"diagnostics: return query data", "holding 0 uint16 gross\n", 0, 50000, "08 00 00 A5 37",
         "08 00 00 A5 37"},
        {"write multiple coils 20-29", tenClearTareCoils, 0, 50000, "0F 00 13 00 0A 02 CD 01",
         "0F 00 13 00 0A"},
        {"write multiple registers 2-3", "holding 1 int32 preset-tare\n", 0, 50000,
         "10 00 01 00 02 04 00 0A 01 02", "10 00 01 00 02"},
        {"exception: coil 1186 is nothing", "coil 0 zero\n", 0, 50000, "01 04 A1 00 01", "81 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Indicator indicator = Loaded(c.gross, c.capacity);
        EXPECT_EQ(Pdu(indicator, c.request, Map(c.map)), Show(Hex(c.reply)));
    }
}

TEST(ModbusPdu, TheExamplesWritesActOnTheIndicator) {
    Session session;
    Indicator tare = Loaded(555);
    AnswerModbusPdu(Hex("05 00 AC FF 00"), tare, session, kNow, Map("coil 172 tare\n"));
    EXPECT_EQ(tare.Read(kNow).tare, 555);
    AnswerModbusPdu(Hex("05 00 AC 00 00"), tare, session, kNow, Map("coil 172 clear-tare\n"));
    EXPECT_EQ(tare.Read(kNow).tare, 555) << "a coil written off does nothing";
    AnswerModbusPdu(Hex("06 00 01 00 03"), tare, session, kNow, Map("holding 1 uint16 command\n"));
    EXPECT_EQ(tare.Read(kNow).tare, 0) << "code 3 clears the tare";
    AnswerModbusPdu(Hex("10 00 01 00 02 04 00 0A 01 02"), tare, session, kNow,
                    Map("holding 1 int32 preset-tare\n"));
    EXPECT_EQ(session.modbusPreset[0], 0x000A);
    EXPECT_EQ(session.modbusPreset[1], 0x0102);
}

TEST(ModbusPdu, DeviceIdentificationGivesTheBasicObjects) {
    Indicator indicator = Loaded(0);
    Session session;
    const std::string reply =
        AnswerModbusPdu(Hex("2B 0E 01 00"), indicator, session, kNow, DefaultModbusMap()).pdu;
    // MEI 14, code 1, conformity basic with individual access, no more to follow, three objects.
    ASSERT_GE(reply.size(), 7u);
    EXPECT_EQ(Show(reply.substr(0, 7)), "2B 0E 01 81 00 00 03");
    const std::string vendor = "QUELT Data Software";
    EXPECT_EQ(reply.substr(7, 2 + vendor.size()), std::string("\x00\x13", 2) + vendor);
    const std::string product = "quelt scale";
    EXPECT_EQ(reply.substr(9 + vendor.size(), 2 + product.size()), std::string("\x01\x0B", 2) + product);
    EXPECT_EQ(reply[11 + vendor.size() + product.size()], '\x02');
    // One object asked for alone; an object the scale lacks.
    EXPECT_EQ(AnswerModbusPdu(Hex("2B 0E 04 01"), indicator, session, kNow, DefaultModbusMap()).pdu,
              Hex("2B 0E 04 81 00 00 01 01 0B") + product);
    EXPECT_EQ(Pdu(indicator, "2B 0E 04 07"), "AB 02");
    EXPECT_EQ(Pdu(indicator, "2B 0E 05 00"), "AB 03");
    EXPECT_EQ(Pdu(indicator, "2B 0D 01 00"), "AB 01");
}

// The default map's fourteen read registers, as a host reads them in one request.
TEST(ModbusDefaultMap, ReadsWeightsAndStatusInEveryState) {
    struct Case {
        const char* name;
        std::int64_t gross;
        bool tare;
        bool motion;
        const char* registers;  // gross, net, tare, displayed (int32 MSW first), status, decimals,
                                // unit, increment, capacity
    };
    const std::vector<Case> cases{
        {"stable at 12.34 lb", 1234, false, false,
         "00 00 04 D2 00 00 04 D2 00 00 00 00 00 00 04 D2 00 01 00 02 00 00 00 01 00 00 C3 50"},
        {"centre of zero", 0, false, false,
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 00 02 00 00 00 01 00 00 C3 50"},
        {"tared at 12.34, net 0", 1234, true, false,
         "00 00 04 D2 00 00 00 00 00 00 04 D2 00 00 00 00 00 05 00 02 00 00 00 01 00 00 C3 50"},
        {"in motion", 1234, false, true,
         "00 00 04 D2 00 00 04 D2 00 00 00 00 00 00 04 D2 00 20 00 02 00 00 00 01 00 00 C3 50"},
        {"over capacity: 500.10 lb", 50010, false, false,
         "00 00 C3 5A 00 00 C3 5A 00 00 00 00 00 00 C3 5A 00 49 00 02 00 00 00 01 00 00 C3 50"},
        {"under zero: -5.00 lb", -500, false, false,
         "FF FF FE 0C FF FF FE 0C 00 00 00 00 FF FF FE 0C 00 51 00 02 00 00 00 01 00 00 C3 50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Indicator indicator = Loaded(c.gross);
        if (c.tare) {
            ASSERT_EQ(indicator.Tare(kNow), Refusal::kNone);
        }
        indicator.SetForcedMotion(c.motion);
        const std::string expected = "03 1C " + std::string(c.registers);
        EXPECT_EQ(Pdu(indicator, "03 00 00 00 0E"), Show(Hex(expected)));
        // The input registers carry the same values.
        EXPECT_EQ(Pdu(indicator, "04 00 00 00 0E"), Show(Hex("04" + expected.substr(2))));
    }
}

TEST(ModbusDefaultMap, DiscreteInputsFollowTheStatusWord) {
    Indicator indicator = Loaded(1234);
    ASSERT_EQ(indicator.Tare(kNow), Refusal::kNone);
    // Stable, centre of zero (net 0 is not gross 0: no), net: bits 0 and 2.
    EXPECT_EQ(Pdu(indicator, "02 00 00 00 07"), "02 01 05");
    indicator.SetForcedMotion(true);
    EXPECT_EQ(Pdu(indicator, "02 00 00 00 07"), "02 01 24");
    EXPECT_EQ(Pdu(indicator, "02 00 00 00 08"), "82 02") << "the eighth input is past the map";
    EXPECT_EQ(Pdu(indicator, "01 00 00 00 03"), "01 01 00") << "command coils read off";
}

// The command register (16) and the preset tare (14-15) as a PLC writes them, and the front
// panel's refusals as exception 04 with the reason in the result register (17).
TEST(ModbusDefaultMap, CommandsActAsTheFrontPanelsKeys) {
    Session session;
    Indicator indicator = Loaded(30);  // 0.30 lb: within the zero range
    const auto ask = [&](std::string_view request) {
        return Show(AnswerModbusPdu(Hex(request), indicator, session, kNow, DefaultModbusMap()).pdu);
    };
    EXPECT_EQ(ask("06 00 10 00 01"), "06 00 10 00 01");
    EXPECT_EQ(indicator.Read(kNow).gross, 0) << "zero";
    indicator.SettleLoad(1234 * kFinePerCount + 30 * kFinePerCount);
    EXPECT_EQ(ask("06 00 10 00 02"), "06 00 10 00 02");
    EXPECT_EQ(indicator.Read(kNow).tare, 1234) << "tare";
    EXPECT_EQ(ask("03 00 02 00 02"), "03 04 00 00 00 00") << "net follows";
    EXPECT_EQ(ask("06 00 10 00 03"), "06 00 10 00 03");
    EXPECT_EQ(indicator.Read(kNow).tare, 0) << "clear tare";
    // A preset tare of 5.00 lb and its command in one write.
    EXPECT_EQ(ask("10 00 0E 00 03 06 00 00 01 F4 00 04"), "10 00 0E 00 03");
    EXPECT_EQ(indicator.Read(kNow).tare, 500);
    EXPECT_EQ(ask("03 00 0E 00 02"), "03 04 00 00 01 F4") << "the preset reads back";
    EXPECT_EQ(ask("06 00 10 00 00"), "06 00 10 00 00") << "code 0 is no command";

    indicator.SetForcedMotion(true);
    EXPECT_EQ(ask("06 00 10 00 02"), "86 04") << "tare in motion";
    EXPECT_EQ(ask("03 00 11 00 01"), "03 02 00 01") << "result: in motion";
    EXPECT_EQ(ask("05 00 00 FF 00"), "85 04") << "the zero coil in motion";
    EXPECT_EQ(ask("06 00 10 00 03"), "06 00 10 00 03") << "clear tare is never refused";
    indicator.SetForcedMotion(false);
    indicator.SettleLoad(5000 * kFinePerCount);  // 50.00 lb: 10 % of capacity
    EXPECT_EQ(ask("06 00 10 00 01"), "86 04") << "zero out of range";
    EXPECT_EQ(ask("03 00 11 00 01"), "03 02 00 02") << "result: above range";
    EXPECT_EQ(ask("10 00 0E 00 03 06 00 01 00 00 00 04"), "90 04") << "a preset above capacity";
    EXPECT_EQ(ask("05 00 01 FF 00"), "05 00 01 FF 00") << "the tare coil";
    EXPECT_EQ(indicator.Read(kNow).tare, 4970) << "50.00 lb above the zero taken at 0.30";
    EXPECT_EQ(ask("0F 00 00 00 03 01 04"), "0F 00 00 00 03") << "coils: only clear tare set";
    EXPECT_EQ(indicator.Read(kNow).tare, 0);
}

// What a real server answers to requests it cannot serve.
TEST(ModbusDefaultMap, RefusesWithTheExceptionARealServerSends) {
    Indicator indicator = Loaded(1234);
    const std::vector<std::pair<const char*, const char*>> cases{
        {"07", "87 01"},                                   // read exception status: not served
        {"17 00 00 00 01 00 00 00 01 02 00 00", "97 01"},  // read/write multiple: not served
        {"08 00 01 00 00", "88 01"},                       // diagnostics restart: not served
        {"03 00 00 00 00", "83 03"},                       // no register
        {"03 00 00 00 7E", "83 03"},                       // 126 registers: over the limit
        {"03 00 00 00 7D", "83 02"},                       // 125 registers: past the map
        {"03 00 12 00 01", "83 02"},                       // register 18: past the map
        {"03 FF FF 00 02", "83 02"},                       // past the last address
        {"04 00 0E 00 01", "84 02"},                       // the preset tare is no input register
        {"03 00 00 00", "83 03"},                          // short
        {"03 00 00 00 01 00", "83 03"},                    // long
        {"06 00 00 00 01", "86 02"},                       // the gross is read only
        {"06 00 10 00 09", "86 03"},                       // no command has code 9
        {"10 00 10 00 01 01 00", "90 03"},                 // byte count not twice the count
        {"10 00 10 00 02 04 00 01 00 00", "90 02"},        // the result is read only
        {"10 00 10 00 7C F8", "90 03"},                    // 124 registers
        {"05 00 00 12 34", "85 03"},                       // a coil is FF00 or 0000
        {"05 00 03 FF 00", "85 02"},                       // no fourth coil
        {"0F 00 00 00 03 02 07 00", "8F 03"},              // byte count of 3 coils is 1
        {"01 00 00 07 D1", "81 03"},                       // 2001 coils
        {"02 00 00 00 00", "82 03"},
    };
    for (const auto& [request, reply] : cases) {
        EXPECT_EQ(Pdu(indicator, request), reply) << request;
    }
    EXPECT_EQ(indicator.Read(kNow).tare, 0) << "no refused write acted";
}

ProtocolOptions Options(int unit = 1, std::shared_ptr<const ModbusMap> map = nullptr) {
    ProtocolOptions options;
    options.modbusUnit = unit;
    options.modbusMap = std::move(map);
    return options;
}

// The RTU frame: unit, PDU and CRC; the framer has checked and taken the CRC off.
TEST(ModbusCommand, RtuAnswersItsUnitIgnoresOthersAndNeverAnswersABroadcast) {
    Indicator indicator = Loaded(1234);
    Session session;
    Response mine = ModbusCommand(Hex("01 03 00 00 00 02"), indicator, session, kNow, Options());
    EXPECT_EQ(Show(mine.reply), "01 03 04 00 00 04 D2 78 AE");
    EXPECT_FALSE(mine.refused);

    Response other = ModbusCommand(Hex("02 03 00 00 00 02"), indicator, session, kNow, Options());
    EXPECT_TRUE(other.reply.empty());
    EXPECT_TRUE(other.notACommand);

    Response seven = ModbusCommand(Hex("07 03 00 00 00 02"), indicator, session, kNow, Options(7));
    EXPECT_EQ(Show(seven.reply.substr(0, 3)), "07 03 04");
    EXPECT_TRUE(HasModbusCrc(seven.reply));

    Response broadcast = ModbusCommand(Hex("00 06 00 10 00 02"), indicator, session, kNow, Options());
    EXPECT_TRUE(broadcast.reply.empty());
    EXPECT_FALSE(broadcast.notACommand);
    EXPECT_EQ(indicator.Read(kNow).tare, 1234) << "a broadcast tare is carried out";

    indicator.SetForcedMotion(true);
    Response refused = ModbusCommand(Hex("01 06 00 10 00 01"), indicator, session, kNow, Options());
    EXPECT_EQ(Show(refused.reply), Show(WithModbusCrc(Hex("01 86 04"))));
    EXPECT_TRUE(refused.refused);
    EXPECT_NE(refused.note.find("exception 04 (server device failure)"), std::string::npos) << refused.note;
    EXPECT_NE(refused.note.find("zero refused: in motion"), std::string::npos) << refused.note;
}

TEST(ModbusCommand, TcpEchoesTheTransactionAndAnswersTheServersUnits) {
    Indicator indicator = Loaded(1234);
    Session session;
    session.networkHost = true;
    // MBAP: transaction, protocol 0, length (unit and PDU), unit.
    Response reply =
        ModbusCommand(Hex("BE EF 00 00 00 06 01 03 00 00 00 02"), indicator, session, kNow, Options());
    EXPECT_EQ(Show(reply.reply), "BE EF 00 00 00 07 01 03 04 00 00 04 D2");
    Response direct =
        ModbusCommand(Hex("00 02 00 00 00 06 FF 04 00 08 00 01"), indicator, session, kNow, Options());
    EXPECT_EQ(Show(direct.reply), "00 02 00 00 00 05 FF 04 02 00 01");
    Response zero = ModbusCommand(Hex("00 03 00 00 00 03 00 07"), indicator, session, kNow, Options());
    EXPECT_EQ(Show(zero.reply), "00 03 00 00 00 03 00 87 01") << "unit 0 on TCP is answered";
    Response other =
        ModbusCommand(Hex("00 04 00 00 00 06 05 03 00 00 00 02"), indicator, session, kNow, Options());
    EXPECT_TRUE(other.reply.empty());
    EXPECT_TRUE(other.notACommand);
}

TEST(ModbusRtuFramer, EndsARequestByItsLengthOrTheSilenceAndDropsABadOne) {
    LineTiming line;
    line.charsPerSecond = 1745.45;  // 19200,E,8,1
    ModbusRtuFramer framer(line);
    const std::string request = Hex("01 03 00 00 00 02 C4 0B");
    EXPECT_EQ(framer.Feed(request, 0ms), std::vector<std::string>{Hex("01 03 00 00 00 02")});
    EXPECT_EQ(framer.Deadline(), Millis::max());

    // Byte by byte, a millisecond apart, and two requests in one read.
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        EXPECT_TRUE(framer.Feed(request.substr(i, 1), Millis(100 + static_cast<int>(i))).empty());
    }
    EXPECT_EQ(framer.Feed(request.substr(7), 107ms).size(), 1u);
    EXPECT_EQ(framer.Feed(request + request, 200ms).size(), 2u);
    EXPECT_EQ(framer.TakeDropped(), 0);

    // A function whose length only the silence tells: complete at the deadline, not before.
    const std::string echo = Hex("01 08 00 00 12 34 ED 7C");
    EXPECT_TRUE(framer.Feed(echo, 300ms).empty());
    EXPECT_EQ(framer.Deadline(), 300ms + kRtuLeastSilence);
    EXPECT_TRUE(framer.Idle(300ms + kRtuLeastSilence - 1ms).empty());
    EXPECT_EQ(framer.Idle(300ms + kRtuLeastSilence), std::vector<std::string>{Hex("01 08 00 00 12 34")});

    // A bad CRC, a request cut by a silence (both halves), a frame of three bytes.
    EXPECT_TRUE(framer.Feed(Hex("01 03 00 00 00 02 C4 0C"), 400ms).empty());
    EXPECT_TRUE(framer.Idle(500ms).empty());
    EXPECT_TRUE(framer.Feed(request.substr(0, 4), 600ms).empty());
    EXPECT_TRUE(framer.Feed(request.substr(4), 700ms).empty());
    EXPECT_TRUE(framer.Idle(800ms).empty());
    EXPECT_TRUE(framer.Feed(Hex("01 03 00"), 900ms).empty());
    EXPECT_TRUE(framer.Idle(1000ms).empty());
    EXPECT_EQ(framer.TakeDropped(), 4);
}

TEST(ModbusRtuFramer, TheSilenceIsThreeAndAHalfCharactersOnASlowLine) {
    LineTiming line;
    line.charsPerSecond = 1200.0 / 11;  // 1200,E,8,1: 32.1 ms for 3.5 characters
    ModbusRtuFramer framer(line);
    EXPECT_TRUE(framer.Feed(Hex("01 07"), 0ms).empty());
    EXPECT_EQ(framer.Deadline(), 33ms);
}

TEST(ModbusRtuFramer, AFloodStaysBoundedAndIsDroppedWhole) {
    ModbusRtuFramer framer{LineTiming{}};
    const std::string flood(100'000, '\x55');
    EXPECT_TRUE(framer.Feed(flood, 0ms).empty());
    EXPECT_TRUE(framer.Idle(1000ms).empty());
    EXPECT_EQ(framer.TakeDropped(), 1);
    EXPECT_EQ(framer.Feed(Hex("01 03 00 00 00 02 C4 0B"), 2000ms).size(), 1u);
}

TEST(ModbusTcpFramer, FramesByTheMbapLength) {
    ModbusTcpFramer framer;
    const std::string request = Hex("00 01 00 00 00 06 01 03 00 00 00 02");
    EXPECT_TRUE(framer.Feed(request.substr(0, 5), 0ms).empty());
    EXPECT_EQ(framer.Feed(request.substr(5), 0ms), std::vector<std::string>{request});
    EXPECT_EQ(framer.Feed(request + request, 0ms).size(), 2u);
    // Another protocol's header and a length of 1 or 255 cannot start a request.
    EXPECT_TRUE(framer.Feed(Hex("00 01 00 01 00 06"), 0ms).empty());
    EXPECT_TRUE(framer.Feed(Hex("00 01 00 00 00 01"), 0ms).empty());
    EXPECT_TRUE(framer.Feed(Hex("00 01 00 00 00 FF"), 0ms).empty());
    EXPECT_EQ(framer.TakeDropped(), 3);
    EXPECT_EQ(framer.Feed(request, 0ms).size(), 1u);
}

// A map as an indicator's manual writes it: 1-based addresses, a float net weight in kg with its
// words swapped, a gross in tenths of the unit, a status word of its own bits, a command register
// with its own codes.
TEST(ModbusMapFile, ServesTheMapItNames) {
    const auto map =
        std::make_shared<const ModbusMap>(Map("# a transmitter's map\n"
                                              "base 1\n"
                                              "holding 1 float32 net order=CDAB   # kg\n"
                                              "holding 3 int16 gross scale=0.1\n"
                                              "holding 4 uint16 status motion=15 net=0\n"
                                              "holding 5 uint16 command tare=16 zero=32\n"
                                              "holding 6 int32 tare order=DCBA\n"
                                              "coil 1 zero\n"
                                              "discrete 10 motion\n"));
    IndicatorConfig config;
    config.unit = Unit::kKg;
    Indicator indicator(config);
    indicator.SettleLoad(1234 * kFinePerCount);
    Session session;
    const auto ask = [&](std::string_view request) {
        return Show(AnswerModbusPdu(Hex(request), indicator, session, kNow, *map).pdu);
    };
    // 12.34 as a float is 41 45 70 A4; 12.34 kg in tenths is 123.
    EXPECT_EQ(ask("03 00 00 00 04"), "03 08 70 A4 41 45 00 7B 00 00");
    EXPECT_EQ(ask("06 00 04 00 10"), "06 00 04 00 10");
    EXPECT_EQ(ask("03 00 03 00 03"), "03 06 00 01 00 00 D2 04") << "net bit; tare 1234 as DCBA";
    EXPECT_EQ(ask("06 00 04 00 01"), "86 03") << "the default codes are gone";
    indicator.SetForcedMotion(true);
    EXPECT_EQ(ask("03 00 03 00 01"), "03 02 80 01");
    EXPECT_EQ(ask("02 00 09 00 01"), "02 01 01");
    EXPECT_EQ(ask("03 00 07 00 01"), "83 02") << "nothing at 8 (1-based)";
}

TEST(ModbusMapFile, RefusesABadLineWithItsNumber) {
    const std::vector<std::pair<const char*, int>> cases{
        {"holding 0 int32 gross\nregister 2 int32 net\n", 2},
        {"holding 0 int64 gross\n", 1},
        {"holding 0 int32 weight\n", 1},
        {"base 1\nholding 0 int32 gross\n", 2},
        {"holding 65535 int32 gross\n", 1},
        {"holding 0 int32 gross\n\n# overlap\nholding 1 uint16 net\n", 4},
        {"input 0 uint16 command\n", 1},
        {"holding 0 int32 command\n", 1},
        {"holding 0 int32 gross order=AB\n", 1},
        {"holding 0 uint16 status motion=16\n", 1},
        {"holding 0 uint16 command zero=1 tare=1\n", 1},
        {"holding 0 uint16 decimals scale=2\n", 1},
        {"holding 0 int32 gross scale=-1\n", 1},
        {"discrete 0 zero\n", 1},
        {"coil 0\n", 1},
        {"holding 0 int32 preset-tare\nholding 2 int32 preset-tare\n", 2},
        {"base 2\n", 1},
        {"# nothing\n", 1},
    };
    for (const auto& [text, line] : cases) {
        const ModbusMapParse parsed = ParseModbusMap(text);
        EXPECT_FALSE(parsed.map) << text;
        EXPECT_EQ(parsed.line, line) << text << parsed.error;
        EXPECT_FALSE(parsed.error.empty()) << text;
    }
    EXPECT_TRUE(ParseModbusMap("input 0 uint16 gross\r\nholding 0 uint16 gross\r\n").map)
        << "one address, two tables";
}

// Through the engine as a line delivers the bytes: RTU on a serial line, Modbus TCP to a network
// server's hosts, the faults, and the notes --verbose tells.
TEST(ModbusEngine, AnswersOnTheLineWithTheFaultsApplied) {
    EngineConfig config;
    config.protocol = Protocol::kModbus;
    config.charsPerSecond = 1745.45;
    config.initialMicros = 12'340'000;
    ScaleEngine engine(config, {});
    const std::string read = Hex("01 03 00 00 00 02 C4 0B");
    EXPECT_EQ(Show(engine.Advance(1000ms, read).send), "01 03 04 00 00 04 D2 78 AE");

    // An unknown function: answered once the silence has ended it, at the engine's own wake-up.
    const EngineOutput pending = engine.Advance(2000ms, WithModbusCrc(Hex("01 07")));
    EXPECT_TRUE(pending.send.empty());
    EXPECT_EQ(pending.nextWake, 2000ms + kRtuLeastSilence);
    const EngineOutput unknown = engine.Advance(pending.nextWake);
    EXPECT_EQ(Show(unknown.send), Show(WithModbusCrc(Hex("01 87 01"))));
    ASSERT_EQ(unknown.notes.size(), 1u);
    EXPECT_NE(unknown.notes[0].find("exception 01 (illegal function)"), std::string::npos)
        << unknown.notes[0];
    EXPECT_EQ(engine.counts().refused, 1);

    engine.Control(Step{StepKind::kBadChecksum}, 3000ms);
    const std::string spoilt = engine.Advance(3000ms, read).send;
    EXPECT_EQ(spoilt.size(), 9u);
    EXPECT_FALSE(HasModbusCrc(spoilt));
    EXPECT_EQ(spoilt.substr(0, 7), Hex("01 03 04 00 00 04 D2"));

    // A bad CRC from the host: dropped and counted, not answered.
    const EngineOutput bad = engine.Advance(4000ms, Hex("01 03 00 00 00 02 C4 0C"));
    EXPECT_EQ(engine.Advance(4000ms + kRtuLeastSilence).dropped, 1);
    EXPECT_TRUE(bad.send.empty());

    // A host of a network server speaks Modbus TCP.
    const EngineOutput tcp = engine.Advance(5000ms, Hex("00 09 00 00 00 06 01 03 00 02 00 02"), 1);
    EXPECT_EQ(Show(tcp.send), "00 09 00 00 00 07 01 03 04 00 00 04 D2");
    ASSERT_EQ(tcp.pieces.size(), 1u);
    EXPECT_EQ(tcp.pieces[0].host, 1);
}

TEST(ModbusEngine, NoReplyAndPartialTakeTheNextRequestsAndReplies) {
    EngineConfig config;
    config.protocol = Protocol::kModbus;
    config.initialMicros = 12'340'000;
    ScaleEngine engine(config, {});
    const std::string read = Hex("01 03 00 00 00 02 C4 0B");
    const std::string reply = Hex("01 03 04 00 00 04 D2 78 AE");
    Step noReply{StepKind::kNoReply};
    noReply.count = 1;
    engine.Control(noReply, 1000ms);
    EXPECT_TRUE(engine.Advance(1000ms, read).send.empty());
    EXPECT_EQ(engine.counts().skipped, 1);
    EXPECT_EQ(engine.Advance(1100ms, read).send, reply);

    engine.Control(Step{StepKind::kPartial}, 2000ms);
    const EngineOutput first = engine.Advance(2000ms, read);
    EXPECT_EQ(first.send, reply.substr(0, 4));
    EXPECT_EQ(first.nextWake, 2200ms);
    EXPECT_EQ(engine.Advance(2200ms).send, reply.substr(4));
}

// The script's preset tare, as a PLC that wrote one through the registers would see it.
TEST(ModbusEngine, AScriptsPresetTareReadsBackInTheTareRegisters) {
    EngineConfig config;
    config.protocol = Protocol::kModbus;
    config.initialMicros = 12'340'000;
    ScaleEngine engine(config, {});
    EXPECT_EQ(engine.Control(*ParseStep("tare 5", 1).step, 1000ms), Refusal::kNone);
    EXPECT_EQ(Show(engine.Advance(1000ms, WithModbusCrc(Hex("01 03 00 02 00 04"))).send),
              Show(WithModbusCrc(Hex("01 03 08 00 00 02 DE 00 00 01 F4"))));
}

TEST(ModbusEngine, AFloodOfRefusedRequestsKeepsItsNotesBounded) {
    EngineConfig config;
    config.protocol = Protocol::kModbus;
    ScaleEngine engine(config, {});
    std::string flood;
    for (int i = 0; i < 1000; ++i) {
        flood += WithModbusCrc(Hex("01 03 00 20 00 01"));
    }
    const EngineOutput out = engine.Advance(1000ms, flood);
    EXPECT_EQ(out.notes.size(), kMaxNotes);
    EXPECT_EQ(out.notesLeftOut, 1000 - static_cast<std::int64_t>(kMaxNotes));
    // The replies the line had no room for are skipped; every request is counted once.
    EXPECT_EQ(engine.counts().refused + engine.counts().skipped, 1000);
    EXPECT_GT(engine.counts().refused, 0);
}

TEST(ModbusTraffic, SplitsRequestsByTheirLength) {
    ModbusTraffic traffic;
    const std::string read = Hex("01 03 00 00 00 02 C4 0B");
    EXPECT_FALSE(traffic.StartsCommand(read.substr(0, 7), read[7], 0ms));
    EXPECT_TRUE(traffic.StartsCommand(read, '\x01', 0ms));
    EXPECT_FALSE(traffic.TrailsCommand('\r'));
    const std::string write = Hex("01 10 00 0E 00 03 06 00 00 01 F4 00 04");
    const std::string framed = WithModbusCrc(write);
    EXPECT_FALSE(traffic.StartsCommand(framed.substr(0, framed.size() - 1), framed.back(), 0ms));
    EXPECT_TRUE(traffic.StartsCommand(framed, '\x01', 0ms));
}

TEST(ModbusTraffic, DescribesRequestsAndReplies) {
    EXPECT_EQ(DescribeModbus(Hex("01 03 00 00 00 02 C4 0B"), true), "unit 1: read holding registers 0-1 (2)");
    EXPECT_EQ(DescribeModbus(Hex("01 03 04 00 00 04 D2 78 AE"), false), "unit 1: registers: 0 1234");
    EXPECT_EQ(DescribeModbus(WithModbusCrc(Hex("01 86 04")), false),
              "unit 1: exception 04 (server device failure) to function 06");
    EXPECT_EQ(DescribeModbus(WithModbusCrc(Hex("01 10 00 0E 00 03 06 00 00 01 F4 00 04")), true),
              "unit 1: write registers 14-16 (3): 0 500 4");
    EXPECT_EQ(DescribeModbus(WithModbusCrc(Hex("01 06 00 10 00 02")), true), "unit 1: write register 16 = 2");
    EXPECT_EQ(DescribeModbus(WithModbusCrc(Hex("01 2B 0E 01 00")), true),
              "unit 1: device identification code 1 from object 0");
    EXPECT_EQ(DescribeModbus(Hex("01 03"), true), "");
    EXPECT_EQ(DescribeModbus(Hex("01 03 00 00 00 02 C4 0C"), true), "bad CRC");
}

}  // namespace
}  // namespace quelt::scale
