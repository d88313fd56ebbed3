// The capture file's text: what the writer makes, what a hand-written file may hold, and every way a
// file is refused, with its line number.

#include "log/capture_format.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/encoding/bytes.h"

namespace quelt {
namespace {

using test::Hex;
using test::RandomBytes;

const CaptureHeader kHeader{"9600,E,7,1", "2024-03-07T09:05:03.123456+01:00", "quelt 1.0.0 receive"};

TEST(CaptureFormatTest, TheWrittenTextAsDocumented) {
    std::string text = CaptureHeaderText(kHeader);
    AppendCaptureChunk(text, 1043, Hex("02 7B 7A 58"));
    AppendCaptureChunk(text, 101877, Hex("00 0D 0A FF"));
    text += CaptureEndLine(10000000);
    EXPECT_EQ(text,
              "quelt-capture 1\n"
              "line 9600,E,7,1\n"
              "start 2024-03-07T09:05:03.123456+01:00\n"
              "by quelt 1.0.0 receive\n"
              "# Each line below: the arrival time in microseconds from the start, then the bytes in "
              "hexadecimal.\n"
              "1043 02 7B 7A 58\n"
              "101877 00 0D 0A FF\n"
              "end 10000000\n");
}

TEST(CaptureFormatTest, WhatIsWrittenReadsBackByteForByte) {
    std::string text = CaptureHeaderText(kHeader);
    std::vector<TimedChunk> chunks;
    std::int64_t t = 0;
    // Every byte value; chunks of one byte, and past the bytes a line takes.
    for (const std::size_t size : {1, 2, 255, 256, 257, 1000, 3}) {
        t += 1 + static_cast<std::int64_t>(size) * 7;
        chunks.push_back({t, RandomBytes(size, static_cast<unsigned>(size))});
        AppendCaptureChunk(text, t, chunks.back().bytes);
    }
    text += CaptureEndLine(t + 5);
    const CaptureParse parsed = ParseCapture(text);
    ASSERT_FALSE(parsed.error) << parsed.error->Text();
    EXPECT_EQ(parsed.capture.header.line, kHeader.line);
    EXPECT_EQ(parsed.capture.header.start, kHeader.start);
    EXPECT_EQ(parsed.capture.header.by, kHeader.by);
    EXPECT_EQ(parsed.capture.chunks, chunks);
    EXPECT_EQ(parsed.capture.endMicros, t + 5);
}

TEST(CaptureFormatTest, FieldsStayOnTheirLines) {
    const std::string text = CaptureHeaderText({"", "", "quelt receive --port /tmp/a\nb\r\x7f"});
    EXPECT_EQ(text.substr(0, text.find("# Each")), "quelt-capture 1\nby quelt receive --port /tmp/a?b??\n");
}

TEST(CaptureFormatTest, AHandWrittenCapture) {
    const CaptureParse parsed = ParseCapture(
        "quelt-capture 1\r\n"
        "# a Toledo frame, then a Basic one, cut in two\r\n"
        "\r\n"
        "  start 2024-03-07T08:05:03Z\r\n"
        "0\t02 7b 7A 58 # STX {zX\r\n"
        "   \r\n"
        "500000 0231\t32 0D0a\r\n"
        "500000 33\n"
        "900000 0A\n"
        "end 900001\n");
    ASSERT_FALSE(parsed.error) << parsed.error->Text();
    EXPECT_EQ(parsed.capture.header.start, "2024-03-07T08:05:03Z");
    EXPECT_EQ(parsed.capture.header.line, "");
    const std::vector<TimedChunk> chunks{
        {0, Hex("02 7B 7A 58")}, {500000, Hex("02 31 32 0D 0A 33")}, {900000, Hex("0A")}};
    EXPECT_EQ(parsed.capture.chunks, chunks);
    // A chunk of two lines begins on the first.
    EXPECT_EQ(parsed.capture.chunkLines, (std::vector<int>{5, 7, 9}));
    EXPECT_EQ(parsed.capture.endMicros, 900001);
    EXPECT_EQ(parsed.capture.endLine, 10);
}

TEST(CaptureFormatTest, RefusesWithTheLineNumber) {
    const std::string head = "quelt-capture 1\n";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "line 1: the file is empty, not a capture"},
        {"\r\n\r\nData retrieved on:  03/07/2024 09:05:03 AM\r\n",
         "line 1: not a capture: the first line is not 'quelt-capture 1'"},
        {"quelt-capture\n", "line 1: not a capture: the first line is not 'quelt-capture 1'"},
        {"quelt-capture 2\n10 0D\n", "line 1: capture format version 2; this program reads version 1"},
        {head + "10 0D\n20 0G\n", "line 3: bad hex '0G'"},
        {head + "10 0D 0\n", "line 2: bad hex '0': an odd number of digits, half a byte"},
        {head + "10 0D0A0\n", "line 2: bad hex '0D0A0': an odd number of digits, half a byte"},
        {head + "10 0x0D\n", "line 2: bad hex '0x0D'"},
        {head + "20 0D\n\n10 0A\n", "line 4: time 10 is before the chunk above (20)"},
        {head + "10 0D\n20 0A", "line 3: the last line has no end: the capture was cut off"},
        {head + "10 0D\n# no end", "line 3: the last line has no end: the capture was cut off"},
        {head + "10\n", "line 2: a time without bytes"},
        {head + "10 # STX\n", "line 2: a time without bytes"},
        {head + "1.5 0D\n", "line 2: bad time '1.5' (whole microseconds, at most 1000000000000000)"},
        {head + "1000000000000001 0D\n",
         "line 2: bad time '1000000000000001' (whole microseconds, at most 1000000000000000)"},
        {head + "-5 0D\n", "line 2: not a chunk, a header line or a comment: '-5 0D'"},
        {head + "chunk 10 0D\n", "line 2: not a chunk, a header line or a comment: 'chunk 10 0D'"},
        {head + "10 0D\nline 9600,N,8,1\n", "line 3: 'line' belongs in the header, before the first chunk"},
        {head + "line 9600,N,8,1\nline 1200,N,8,1\n", "line 3: a second 'line' line"},
        {head + "line 9600,X,8,1\n",
         "line 2: expected 'line BAUD,PARITY,DATABITS,STOPBITS' (such as 9600,E,7,1), not '9600,X,8,1'"},
        {head + "line 09600,N,8,1\n",
         "line 2: expected 'line BAUD,PARITY,DATABITS,STOPBITS' (such as 9600,E,7,1), not '09600,N,8,1'"},
        {head + "start 2024-03-07 09:05:03\n",
         "line 2: expected 'start' and an ISO 8601 time with its offset (such as 2024-03-07T09:05:03+01:00), "
         "not '2024-03-07 09:05:03'"},
        {head + "by\n", "line 2: expected 'by' and what wrote the capture"},
        {head + "20 0D\nend 10\n", "line 3: end 10 is before the chunk above (20)"},
        {head + "end 20\n30 0D\n", "line 3: a chunk after the end line"},
        {head + "end 20\nend 30\n", "line 3: a second end line"},
        {head + "end\n", "line 2: expected 'end MICROS', the run's length in whole microseconds"},
        {head + "10 " + std::string(CaptureParser::kMaxLineBytes, '0') + "\n",
         "line 2: a line longer than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        const CaptureParse parsed = ParseCapture(c.text);
        ASSERT_TRUE(parsed.error) << c.error;
        EXPECT_EQ(parsed.error->Text(), c.error);
        EXPECT_TRUE(parsed.capture.chunks.empty()) << c.error;
    }
}

TEST(CaptureFormatTest, PiecesCutAnywhereReadAsTheWhole) {
    std::string text = CaptureHeaderText(kHeader);
    for (int i = 0; i < 300; ++i) {
        AppendCaptureChunk(text, i * 1000, RandomBytes(1 + i % 40, static_cast<unsigned>(i)));
    }
    text += CaptureEndLine(300000);
    const CaptureParse whole = ParseCapture(text);
    ASSERT_FALSE(whole.error);
    std::mt19937 rng(11);
    CaptureParser parser;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = std::min<std::size_t>(rng() % 100, text.size() - at);
        parser.feed(std::string_view(text).substr(at, n));
        at += n;
    }
    const CaptureParse pieces = parser.finish();
    ASSERT_FALSE(pieces.error) << pieces.error->Text();
    EXPECT_EQ(pieces.capture.chunks, whole.capture.chunks);
    EXPECT_EQ(pieces.capture.endMicros, 300000);
    // A refused line is found however the text is cut: the error counts lines, not pieces.
    CaptureParser bad;
    for (const char c : std::string("quelt-capture 1\n10 0D\n\n30 ZZ\n40 0A\n")) {
        bad.feed(std::string_view(&c, 1));
    }
    EXPECT_EQ(bad.finish().error->Text(), "line 4: bad hex 'ZZ'");
}

}  // namespace
}  // namespace quelt
