// What a receive run writes besides its log block: which echo each option gives for the bytes as
// the poll takes them, and the capture file (a real file) with the times of a fake clock.

#include "runs/receive_tap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "log/capture_format.h"
#include "log/receive_log.h"
#include "tests/log/temp_dir.h"

namespace quelt {
namespace {

using namespace std::chrono_literals;

// 2024-03-07T09:05:03.123456+01:00.
constexpr WallTime kStart{1709798703123456, 3600};

struct FakeClocks {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    void into(TapSetup& setup) {
        setup.now = [this] { return now; };
        setup.wallNow = [] { return kStart; };
    }
};

struct Taken {
    std::string bytes;
    std::int64_t micros;
};

// The chunks a far end sent: two frames, the first cut in two, then a frame begun and not ended.
const std::vector<Taken> kChunks = {
    {"\x02"
     "12",
     1043},
    {"\r\n\x02"
     "3\r\n",
     2500},
    {"4\xE9", 1'500'000},
};

std::string Echo(TapSetup setup) {
    FakeClocks clocks;
    clocks.into(setup);
    ReceiveTap tap(std::move(setup));
    std::string out;
    for (const Taken& t : kChunks)
        out += tap.take(t.bytes, t.micros);
    return out + tap.finishEcho();
}

TEST(ReceiveTap, EachEchoOptionGivesItsText) {
    const EchoSplit cr{EchoSplit::Kind::kCr, 0};
    const EchoSplit every4{EchoSplit::Kind::kEvery, 4};
    const struct {
        const char* what;
        EchoMode echo;
        std::optional<EchoStamp> stamps;
        std::optional<EchoSplit> split;
        std::string out;
    } cases[] = {
        {"raw",
         EchoMode::Raw,
         {},
         {},
         "\x02"
         "12\r\n\x02"
         "3\r\n4\xE9"},
        // Without a time or a split the two views stay as they were: a break after each <LF>.
        {"ascii", EchoMode::Ascii, {}, {}, "<STX> 12<CR> <LF>\n<STX> 3<CR> <LF>\n4\xE9"},
        {"decimal", EchoMode::Decimal, {}, {}, "(2) (49) (50) (13) (10) (2) (51) (13) (10) (52) (233) "},
        {"hex", EchoMode::Hex, {}, {}, "02 31 32 0D 0A\n02 33 0D 0A\n34 E9\n"},
        {"hex relative",
         EchoMode::Hex,
         EchoStamp::kRelative,
         {},
         "0.001 02 31 32 0D 0A\n0.002 02 33 0D 0A\n1.500 34 E9\n"},
        {"hex iso",
         EchoMode::Hex,
         EchoStamp::kIso,
         {},
         "2024-03-07T09:05:03.124+01:00 02 31 32 0D 0A\n2024-03-07T09:05:03.125+01:00 02 33 0D 0A\n"
         "2024-03-07T09:05:04.623+01:00 34 E9\n"},
        {"hex cr", EchoMode::Hex, {}, cr, "02 31 32 0D\n0A 02 33 0D\n0A 34 E9\n"},
        {"hex every 4", EchoMode::Hex, {}, every4, "02 31 32 0D\n0A 02 33 0D\n0A 34 E9\n"},
        {"ascii relative",
         EchoMode::Ascii,
         EchoStamp::kRelative,
         {},
         "0.001 <STX> 12<CR> <LF> \n0.002 <STX> 3<CR> <LF> \n1.500 4\xE9\n"},
        {"decimal cr",
         EchoMode::Decimal,
         {},
         cr,
         "(2) (49) (50) (13) \n(10) (2) (51) (13) \n(10) (52) (233) \n"},
    };
    for (const auto& c : cases) {
        TapSetup setup;
        setup.echo = c.echo;
        setup.timestamps = c.stamps;
        setup.split = c.split;
        std::string expected = c.out;
        if (c.echo == EchoMode::Ascii) {
            // The ASCII view shows a byte above 127 as its character in the terminal's encoding.
            const auto at = expected.find('\xE9');
            expected.replace(at, 1, LocaleText().fromLatin1("\xE9"));
        }
        EXPECT_EQ(Echo(std::move(setup)), expected) << c.what;
    }
}

// Every byte value through the ASCII echo, as it comes and one line a frame: what reaches the
// terminal shows each control as text. Only the line breaks the echo puts in stay controls; in
// UTF-8 a C1 control would be C2 80 to C2 9F.
TEST(ReceiveTap, TheAsciiEchoWritesNoControlToTheTerminal) {
    std::string all;
    for (int code = 0; code < 256; ++code)
        all.push_back(static_cast<char>(code));
    for (const bool inLines : {false, true}) {
        TapSetup setup;
        setup.echo = EchoMode::Ascii;
        if (inLines)
            setup.split = EchoSplit{EchoSplit::Kind::kEvery, 7};
        FakeClocks clocks;
        clocks.into(setup);
        ReceiveTap tap(std::move(setup));
        const std::string out = tap.take(all, 0) + tap.finishEcho();
        EXPECT_NE(out.find("<STX> "), std::string::npos) << inLines;
        EXPECT_NE(out.find("<27> "), std::string::npos) << inLines;
        EXPECT_NE(out.find("<155> "), std::string::npos) << inLines;
        const bool utf8 = LocaleText().utf8();
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto c = static_cast<unsigned char>(out[i]);
            EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << inLines << " at " << i << ": " << int(c);
            const auto c1 =
                utf8 ? (c == 0xC2 && i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0) : c;
            EXPECT_FALSE(c1 >= 0x80 && c1 <= 0x9F) << inLines << " at " << i << ": C1 " << int(c1);
        }
    }
}

TEST(ReceiveTap, TheCaptureHoldsEveryChunkAtItsTimeAndTheRunsEnd) {
    testing::TempDir dir;
    FakeClocks clocks;
    TapSetup setup;
    setup.capturePath = dir / "run.cap";
    setup.header.line = "9600,E,7,1";
    setup.header.by = "quelt 1.0.0 receive --port /dev/ttyUSB0";
    clocks.into(setup);
    ReceiveTap tap(std::move(setup));
    // The header is in the file from the start, before any byte came.
    EXPECT_EQ(testing::ReadFile(dir / "run.cap"),
              "quelt-capture 1\nline 9600,E,7,1\nstart 2024-03-07T09:05:03.123456+01:00\n"
              "by quelt 1.0.0 receive --port /dev/ttyUSB0\n"
              "# Each line below: the arrival time in microseconds from the start, then the bytes in "
              "hexadecimal.\n");
    for (const Taken& t : kChunks) {
        clocks.now += std::chrono::microseconds(t.micros) - std::chrono::microseconds(tap.micros());
        EXPECT_EQ(tap.take(t.bytes, tap.micros()), "");  // no echo asked
        tap.poll();
    }
    clocks.now += 2s;
    EXPECT_EQ(tap.finishEcho(), "");
    tap.finishCapture();
    EXPECT_FALSE(tap.failure());

    const CaptureParse read = ParseCapture(testing::ReadFile(dir / "run.cap"));
    ASSERT_FALSE(read.error) << read.error->Text();
    std::vector<TimedChunk> expected;
    for (const Taken& t : kChunks)
        expected.push_back({t.micros, t.bytes});
    EXPECT_EQ(read.capture.chunks, expected);
    EXPECT_EQ(read.capture.endMicros, 3'500'000);
    EXPECT_EQ(read.capture.header.line, "9600,E,7,1");
    EXPECT_EQ(read.capture.header.start, "2024-03-07T09:05:03.123456+01:00");
}

TEST(ReceiveTap, ACaptureFileThatHoldsARunIsRefused) {
    testing::TempDir dir;
    std::ofstream(dir / "old.cap") << "quelt-capture 1\n";
    TapSetup setup;
    setup.capturePath = dir / "old.cap";
    try {
        ReceiveTap tap(std::move(setup));
        FAIL() << "a capture file that holds a run was taken";
    } catch (const LogError& e) {
        EXPECT_EQ(e.path(), dir / "old.cap");
        EXPECT_EQ(e.reason(), "is not empty: a capture file holds one run");
    }
    EXPECT_EQ(testing::ReadFile(dir / "old.cap"), "quelt-capture 1\n");
}

// A run whose port would not open leaves no capture behind: the file it made goes, an empty file
// it was given is empty again.
TEST(ReceiveTap, ARunThatNeverStartedLeavesTheFileAsItWas) {
    testing::TempDir dir;
    for (const bool wasThere : {false, true}) {
        const std::string path = dir / (wasThere ? "empty.cap" : "new.cap");
        if (wasThere)
            std::ofstream{path};
        TapSetup setup;
        setup.capturePath = path;
        ReceiveTap tap(std::move(setup));
        EXPECT_NE(testing::ReadFile(path), "");
        tap.abandon();
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st) == 0, wasThere) << path;
        EXPECT_EQ(testing::ReadFile(path), "") << path;
    }
}

}  // namespace
}  // namespace quelt
