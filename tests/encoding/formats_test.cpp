#include "encoding/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bytes.h"

namespace quelt {
namespace {

using test::Hex;

struct LayoutCase {
    std::int16_t code;
    std::string bytes;  // for the weight "123456" and no time stamp
};

const std::vector<LayoutCase> kTable3 = {
    {0, Hex("02 31 32 33 34 35 36 0D 0A")},
    {1, Hex("02 7B 7A 58 31 32 33 34 35 36 30 30 30 30 30 30 0D")},
    {2, Hex("0A 5A 31 47 20 31 32 33 34 35 36 6C 62 0D")},
    {3, Hex("02 20 30 31 32 33 34 35 36 4C 47 20 0D 0A")},
    {4, Hex("0D 2B 31 32 33 34 35 36 2E 20 20 6C 62 20 67 20 03")},
    {5, Hex("0D 20 31 32 33 34 35 36 2E 6D 6C 62 47 03")},
    {6, Hex("31 32 33 34 35 36 6C 62 47 4D 4F 0D")},
};

TEST(ComposeStream, EveryFixedLayoutForTheInitialWeight) {
    for (const LayoutCase& c : kTable3) {
        EXPECT_EQ(ComposeStream(c.code, "123456", "", "ignored <CR>"), c.bytes) << "format " << c.code;
    }
}

TEST(ComposeStream, CustomSendsOnlyTheExpandedText) {
    EXPECT_EQ(ComposeStream(kFormatCustom, "123456", "", "<STX>123456<CR><LF>"),
              Hex("02 31 32 33 34 35 36 0D 0A"));
    // Neither the weight nor the time stamp nor a terminator is added.
    EXPECT_EQ(ComposeStream(kFormatCustom, "999", "10:00:00", "<CR><LF>"), Hex("0D 0A"));
    EXPECT_EQ(ComposeStream(kFormatCustom, "123456", "10:00:00", ""), "");
}

TEST(ComposeStream, TimeStampFollowsTheWeightOrTheToledoZeros) {
    const std::string ts = "T:1";
    const std::vector<LayoutCase> cases = {
        {0,
         "\x02"
         "123456T:1\r\n"},
        {1, "\x02{zX123456000000T:1\r"},
        {2, "\nZ1G 123456T:1lb\r"},
        {3, "\x02 0123456T:1LG \r\n"},
        {4, "\r+123456T:1.  lb g \x03"},
        {5, "\r 123456T:1.mlbG\x03"},
        {6, "123456T:1lbGMO\r"},
    };
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(ComposeStream(c.code, "123456", ts, ""), c.bytes) << "format " << c.code;
    }
}

TEST(ComposeStream, EmptyWeightLeavesOnlyTheFixedParts) {
    EXPECT_EQ(ComposeStream(0, "", "", ""), Hex("02 0D 0A"));
    EXPECT_EQ(ComposeStream(1, "", "", ""), Hex("02 7B 7A 58 30 30 30 30 30 30 0D"));
    EXPECT_EQ(ComposeStream(6, "", "", ""), Hex("6C 62 47 4D 4F 0D"));
}

TEST(ComposeStream, FixedLayoutsSendNamesInTheWeightLiterally) {
    const std::size_t added[] = {3, 11, 8, 8, 11, 8, 6};
    for (std::int16_t code = 0; code <= 6; ++code) {
        const std::string stream = ComposeStream(code, "<STX>", "", "");
        EXPECT_NE(stream.find("<STX>"), std::string::npos) << "format " << code;
        EXPECT_EQ(stream.size(), 5 + added[code]) << "format " << code;
    }
}

TEST(ComposeStream, WeightAndTimeStampBytesAreInsertedUnchanged) {
    const std::string weight("\0\xff<CR>", 6);
    EXPECT_EQ(ComposeStream(0, weight, std::string("\x7f", 1), ""),
              std::string("\x02\0\xff<CR>\x7f\r\n", 10));
}

TEST(ComposeStream, CodesOutsideTheMenuComposeBasic) {
    const std::int16_t codes[] = {
        7, 98, 100, -1, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    for (const std::int16_t code : codes) {
        EXPECT_EQ(ComposeStream(code, "123456", "", "<CR>"), Hex("02 31 32 33 34 35 36 0D 0A")) << code;
        EXPECT_EQ(ComposeStream(code, "1", "TS", ""),
                  "\x02"
                  "1TS\r\n")
            << code;
    }
}

TEST(FormatLabel, NamesTheMenuItemOrBasic) {
    EXPECT_EQ(FormatLabel(5), "SB 200");
    EXPECT_EQ(FormatLabel(99), "Custom");
    EXPECT_EQ(FormatLabel(4), "Cardinal 738");
    for (const std::int16_t code : {std::int16_t{7}, std::int16_t{98}, std::int16_t{-1}}) {
        EXPECT_EQ(FormatLabel(code), "Basic") << code;
    }
}

}  // namespace
}  // namespace quelt
