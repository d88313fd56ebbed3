// The scale window's traffic as plain data: the host's bytes cut into its commands as each protocol
// frames them, runs of frames counted in one entry, the newest entries kept and no more, and the
// bytes shown with control characters by name or in hexadecimal.

#include "ui/scale_traffic.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

using namespace std::chrono_literals;
using scale::PieceKind;
using scale::Protocol;

std::vector<std::string> Bytes(const ScaleTraffic& traffic) {
    std::vector<std::string> out;
    for (const TrafficEntry& e : traffic.entries()) {
        out.push_back(TrafficSourceText(e) + " " + e.bytes);
    }
    return out;
}

TEST(ScaleTraffic, TheHostsBytesAreCutIntoItsCommandsHoweverTheyArrive) {
    struct Case {
        Protocol protocol;
        std::vector<std::string> reads;  // as the line delivered them
        std::vector<std::string> commands;
    };
    const std::vector<Case> cases = {
        {Protocol::kSics, {"SI\r\nS", "\r\n", "T\r\n"}, {"SI\r\n", "S\r\n", "T\r\n"}},
        {Protocol::kSics, {"S\r", "\nZ\n"}, {"S\r\n", "Z\n"}},
        {Protocol::kSma, {"\nW\r\nT", "\r\x1b\nC\r"}, {"\nW\r", "\nT\r", "\x1b", "\nC\r"}},
        {Protocol::kNci, {"W\rZ", "\r\nS"}, {"W\r", "Z\r\n", "S"}},
        {Protocol::kToledo, {"PTZ"}, {"P", "T", "Z"}},
        {Protocol::kToledo8217, {"WW\r", "E"}, {"W", "W\r", "E"}},
        {Protocol::kPrix, {"\x05\x05\r\n"}, {"\x05", "\x05\r\n"}},
        {Protocol::kAdam, {"P\r\nT", "\r\nG\n"}, {"P\r\n", "T\r\n", "G\n"}},
        {Protocol::kSbi, {"\x1bP\r\n\x1bx1_", "\x1bT", "P\r\n"}, {"\x1bP\r\n", "\x1bx1_", "\x1bT", "P\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(scale::ProtocolName(c.protocol)));
        ScaleTraffic traffic;
        traffic.setProtocol(c.protocol);
        scale::Millis at{0};
        for (const std::string& read : c.reads) {
            traffic.host(at += 10ms, read);
        }
        std::vector<std::string> want;
        for (const std::string& command : c.commands) {
            want.push_back("host " + command);
        }
        EXPECT_EQ(Bytes(traffic), want);
    }
}

TEST(ScaleTraffic, AReplyEndsTheCommandBeforeItAndEachEntryKeepsItsFirstTime) {
    ScaleTraffic traffic;
    traffic.setProtocol(Protocol::kSics);
    traffic.host(100ms, "S");
    traffic.host(120ms, "I\r\n");
    traffic.sent(130ms, "S S 1 lb\r\n", PieceKind::kReply, false);
    traffic.host(140ms, "\r\n");  // a stray line end after the reply is an entry of its own
    ASSERT_EQ(traffic.entries().size(), 3u);
    EXPECT_EQ(traffic.entries()[0].at, 100ms);
    EXPECT_EQ(traffic.entries()[0].bytes, "SI\r\n");
    EXPECT_EQ(traffic.entries()[1].at, 130ms);
    EXPECT_EQ(traffic.entries()[2].bytes, "\r\n");
}

// The line takes the host's bytes at its pace, so the reply may start at a command's CR before its
// LF has arrived: the LF still ends that command, and only a line end that completes it joins it.
TEST(ScaleTraffic, ALineEndThatArrivesAfterTheReplyStillEndsTheCommandBeforeIt) {
    struct Case {
        Protocol protocol;
        std::string command, reply, after;
        std::vector<std::string> entries;
    };
    const std::vector<Case> cases = {
        {Protocol::kSics, "S\r", "S S 1 lb\r\n", "\n", {"host S\r\n", "scale S S 1 lb\r\n"}},
        {Protocol::kNci, "W", "\n1.00lb\r\n\x03", "\r", {"host W\r", "scale \n1.00lb\r\n\x03"}},
        {Protocol::kSics, "S\r\n", "S S 1 lb\r\n", "\r\n", {"host S\r\n", "scale S S 1 lb\r\n", "host \r\n"}},
        {Protocol::kSma, "\nW\r", "\n 1 lb\r", "\n", {"host \nW\r", "scale \n 1 lb\r", "host \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(scale::ProtocolName(c.protocol)) + " " + c.after);
        ScaleTraffic traffic;
        traffic.setProtocol(c.protocol);
        traffic.host(10ms, c.command);
        traffic.sent(20ms, c.reply, PieceKind::kReply, false);
        traffic.host(30ms, c.after);
        EXPECT_EQ(Bytes(traffic), c.entries);
        EXPECT_EQ(traffic.entries().front().at, 10ms);
    }
}

TEST(ScaleTraffic, RunsOfFramesAreOneEntryWithTheirCountUnlessEveryFrameIsAskedFor) {
    ScaleTraffic traffic;
    for (int i = 0; i < 3; ++i) {
        traffic.sent(std::chrono::milliseconds(100 * i), "F" + std::to_string(i), PieceKind::kFrame, false);
    }
    traffic.sent(250ms, "F3", PieceKind::kFrame, true);  // skipped: a run of its own
    traffic.host(260ms, "P");
    traffic.sent(300ms, "F4", PieceKind::kFrame, false);
    ASSERT_EQ(traffic.entries().size(), 4u);
    const TrafficEntry& run = traffic.entries()[0];
    EXPECT_EQ(run.count, 3);
    EXPECT_EQ(run.at, 0ms);
    EXPECT_EQ(run.lastAt, 200ms);
    EXPECT_EQ(run.bytes, "F2");
    EXPECT_EQ(TrafficText(run, false), "F2  (3 frames, the last at 200 ms)");
    EXPECT_EQ(TrafficSourceText(traffic.entries()[1]), "skipped");

    traffic.setEveryFrame(true);
    traffic.sent(400ms, "F5", PieceKind::kFrame, false);
    traffic.sent(500ms, "F6", PieceKind::kFrame, false);
    EXPECT_EQ(traffic.entries().size(), 6u);
}

TEST(ScaleTraffic, OnlyTheNewestEntriesAreKept) {
    ScaleTraffic traffic(5);
    for (int i = 0; i < 12; ++i) {
        traffic.note(std::chrono::milliseconds(i), std::to_string(i));
    }
    ASSERT_EQ(traffic.entries().size(), 5u);
    EXPECT_EQ(traffic.entries().front().bytes, "7");
    EXPECT_EQ(traffic.entries().front().serial, 7u);
    EXPECT_EQ(traffic.nextSerial(), 12u);
    EXPECT_EQ(ScaleTraffic::kMaxEntries, 10'000u);
}

// Modbus RTU: binary frames, cut by their length (CR and LF are data), each shown in words.
TEST(ScaleTraffic, ModbusRequestsAndRepliesAreCutByLengthAndDescribed) {
    ScaleTraffic traffic;
    traffic.setProtocol(Protocol::kModbus);
    // Two requests in one read (a broadcast write, which is not answered, then a read), the second
    // with CR and LF among its bytes.
    const std::string broadcast("\x00\x06\x00\x10\x00\x02\x08\x1F", 8);
    const std::string read("\x01\x03\x00\x0D\x00\x0A\x54\x0E", 8);
    traffic.host(100ms, broadcast + read.substr(0, 3));
    traffic.host(105ms, read.substr(3));
    traffic.sent(120ms, std::string("\x01\x86\x04\x43\xA3", 5), PieceKind::kReply, false);
    ASSERT_EQ(traffic.entries().size(), 3u);
    EXPECT_EQ(traffic.entries()[0].bytes, broadcast);
    EXPECT_EQ(traffic.entries()[1].bytes, read);
    EXPECT_EQ(TrafficText(traffic.entries()[0], true),
              "00 06 00 10 00 02 08 1F  [unit 0: write register 16 = 2]");
    EXPECT_EQ(TrafficText(traffic.entries()[1], true),
              "01 03 00 0D 00 0A 54 0E  [unit 1: read holding registers 13-22 (10)]");
    EXPECT_EQ(TrafficText(traffic.entries()[2], true),
              "01 86 04 43 A3  [unit 1: exception 04 (server device failure) to function 06]");
}

TEST(ScaleTraffic, BytesAreShownWithControlCharactersByNameOrInHexadecimal) {
    const std::string bytes = std::string("\x02S 1\r\n\x1b\xe9\x85\x7f", 10) + std::string(1, '\0');
    EXPECT_EQ(TrafficBytesText(bytes, false), "<STX>S 1<CR><LF><1B>\xe9<85><DEL><NUL>");
    EXPECT_EQ(TrafficBytesText(bytes, true), "02 53 20 31 0D 0A 1B E9 85 7F 00");
    TrafficEntry reply;
    reply.at = 1234ms;
    reply.source = TrafficSource::kScale;
    reply.bytes = "S S\r\n";
    EXPECT_EQ(TrafficLine(reply, false), "1234 ms\tscale\tS S<CR><LF>");
    TrafficEntry note;
    note.source = TrafficSource::kNote;
    note.bytes = "hang-up at 1.000 s";
    EXPECT_EQ(TrafficLine(note, true), "0 ms\t\thang-up at 1.000 s");
}

}  // namespace
}  // namespace quelt
