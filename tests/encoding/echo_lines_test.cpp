// The framed echo of a receive run: lines as a reader of standard output sees them.

#include "encoding/echo_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/encoding/bytes.h"

namespace quelt {
namespace {

using test::Hex;
using test::RandomBytes;

struct Piece {
    std::string bytes;
    std::int64_t micros = 0;
};

std::string Echo(const EchoOptions& options, const std::vector<Piece>& pieces, bool flush = true) {
    EchoLines echo(options);
    std::string out;
    for (const Piece& p : pieces) {
        echo.add(p.bytes, p.micros, out);
    }
    if (flush) {
        echo.flush(out);
    }
    return out;
}

EchoOptions Split(EchoSplit::Kind kind, std::size_t every = 0) {
    EchoOptions o;
    o.split = {kind, every};
    return o;
}

TEST(EchoLinesTest, OneHexLinePerFrame) {
    using K = EchoSplit::Kind;
    const struct {
        EchoOptions options;
        std::vector<Piece> pieces;
        const char* out;
    } cases[] = {
        // After LF: a Basic stream per line, however the pieces cut it.
        {Split(K::kLf),
         {{Hex("02 31 32 0D 0A 02 33"), 0}, {Hex("34 0D 0A"), 1}},
         "02 31 32 0D 0A\n02 33 34 0D 0A\n"},
        {Split(K::kLf), {{Hex("0A 0A"), 0}}, "0A\n0A\n"},
        // After CR: Toledo frames; an LF is only a byte then.
        {Split(K::kCr), {{Hex("02 7B 7A 58 0D 0A 0D"), 0}}, "02 7B 7A 58 0D\n0A 0D\n"},
        // Every N bytes.
        {Split(K::kEvery, 3), {{Hex("00 01 02 03"), 0}, {Hex("04 05 FF"), 1}}, "00 01 02\n03 04 05\nFF\n"},
        {Split(K::kEvery, 1), {{Hex("0A FF"), 0}}, "0A\nFF\n"},
        // Bytes 128 to 255 and NUL in upper-case hex; an unended frame comes out at the flush.
        {Split(K::kLf), {{Hex("00 80 AB FF"), 0}}, "00 80 AB FF\n"},
        {Split(K::kLf), {}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Echo(c.options, c.pieces), c.out);
    }
    // Without the flush only ended frames are out.
    EXPECT_EQ(Echo(Split(K::kLf), {{Hex("31 0A 32"), 0}}, false), "31 0A\n");
}

TEST(EchoLinesTest, EachLineCarriesTheTimeOfItsFirstByte) {
    EchoOptions relative;
    relative.stamp = EchoStamp::kRelative;
    // The second frame starts in the piece at 1.000999 s and ends in the one at 2.5 s.
    EXPECT_EQ(Echo(relative, {{"a\nb", 5}, {"c", 1'000'999}, {"\nd\n", 2'500'000}, {"e", 3'600'012'345}}),
              "0.000 61 0A\n"
              "0.000 62 63 0A\n"
              "2.500 64 0A\n"
              "3600.012 65\n");

    EchoOptions iso;
    iso.stamp = EchoStamp::kIso;
    iso.start = {1709798703'000000 + 999'000, 3600};  // 2024-03-07T09:05:03.999+01:00
    EXPECT_EQ(Echo(iso, {{Hex("31 0A 32"), 0}, {Hex("0A"), 1'500}, {Hex("33 0A"), 86'400'000'001}}),
              "2024-03-07T09:05:03.999+01:00 31 0A\n"
              "2024-03-07T09:05:03.999+01:00 32 0A\n"
              "2024-03-08T09:05:03.999+01:00 33 0A\n");
}

TEST(EchoLinesTest, TheViewsFrameLikeHex) {
    EchoOptions ascii;
    ascii.style = EchoStyle::kAscii;
    EXPECT_EQ(Echo(ascii, {{Hex("02 31 32 0D 0A 7F"), 0}}), "<STX> 12<CR> <LF> \n<DEL> \n");
    EchoOptions decimal;
    decimal.style = EchoStyle::kDecimal;
    decimal.stamp = EchoStamp::kRelative;
    EXPECT_EQ(Echo(decimal, {{Hex("02 0A FF"), 42'000}}), "0.042 (2) (10) \n0.042 (255) \n");
}

TEST(EchoLinesTest, AFrameThatNeverEndsIsCutAtTheLimit) {
    EchoOptions o;
    o.stamp = EchoStamp::kRelative;
    const std::size_t limit = EchoLines::kMaxFrameBytes;
    EchoLines echo(o);
    std::string out;
    echo.add(std::string(limit - 1, 'A'), 0, out);
    EXPECT_EQ(out, "");
    echo.add("AB", 7'000, out);  // the limit falls inside this piece: B starts the next frame at 7 ms
    EXPECT_TRUE(echo.holdsFrame());
    echo.add("\n", 9'000, out);
    std::string first = "0.000";
    for (std::size_t i = 0; i < limit; ++i) {
        first += " 41";
    }
    EXPECT_EQ(out, first + "\n0.007 42 0A\n");
    EXPECT_FALSE(echo.holdsFrame());
    // --split N beyond the limit cuts at the limit too.
    EXPECT_EQ(Echo(Split(EchoSplit::Kind::kEvery, limit * 4), {{std::string(limit + 1, '\0'), 0}}).size(),
              (limit * 3) + 3);
}

TEST(EchoLinesTest, PiecesCutAnywhereGiveTheSameLines) {
    std::mt19937 rng(7);
    for (const EchoSplit split : {EchoSplit{EchoSplit::Kind::kLf, 0}, EchoSplit{EchoSplit::Kind::kCr, 0},
                                  EchoSplit{EchoSplit::Kind::kEvery, 5}}) {
        // Many frame ends (every byte value, CR and LF about one in 40) and a few frames past the limit.
        std::string bytes = RandomBytes(20000, 3);
        bytes += std::string(3000, 'x');
        EchoOptions o;
        o.split = split;
        const std::string whole = Echo(o, {{bytes, 0}});
        std::vector<Piece> pieces;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(rng() % 40, bytes.size() - at);
            pieces.push_back({bytes.substr(at, n), 0});
            at += n;
        }
        EXPECT_EQ(Echo(o, pieces), whole);
    }
}

}  // namespace
}  // namespace quelt
