#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "encoding/formats.h"

namespace quelt {
namespace {

using test::Hex;

TEST(ExpandNames, EveryTokenBecomesItsCharacter) {
    const std::string text = "<NUL><SOH><STX><ETX><EOT><ENQ><ACK><BEL><BS><TAB><LF><VT><FF><CR><DEL>";
    EXPECT_EQ(ExpandNames(text), Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 7F"));
}

TEST(ExpandNames, TokensAmongOtherText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<CR><LF>", "\r\n"},
        {"a<NUL>b", std::string("a\0b", 3)},
        {"x<DEL>", "x\x7f"},
        {"<<CR>>", "<\r>"},
        {"<CR<LF>>", "<CR\n>"},
        {"<<<TAB>", "<<\t"},
        {"<BS>>", "\b>"},
        {"<STX>123456<CR><LF>",
         "\x02"
         "123456\r\n"},
    };
    for (const auto& [text, expanded] : cases) {
        EXPECT_EQ(ExpandNames(text), expanded) << text;
    }
}

TEST(ExpandNames, EverythingElseIsCopiedAsTyped) {
    const std::vector<std::string> unchanged = {
        "",       "123456", "<stx>", "<Stx>", "<ESC>", "<SO>",
        "<US>",   "<STX",   "STX>",  "<>",    "< CR>", "<CR >",
        "<CRLF>", "<2>",    "<",     ">",     "<<>>",  std::string("\0\x01\x1b\x7f\x80\xff<\x0d>", 9),
    };
    for (const std::string& text : unchanged) {
        EXPECT_EQ(ExpandNames(text), text) << text;
    }
}

// The row-by-row replacement, each row scanning the whole text from the start.
std::string ExpandRowByRow(std::string text) {
    static const std::vector<std::pair<std::string, char>> rows = {
        {"<NUL>", 0}, {"<SOH>", 1}, {"<STX>", 2}, {"<ETX>", 3}, {"<EOT>", 4},
        {"<ENQ>", 5}, {"<ACK>", 6}, {"<BEL>", 7}, {"<BS>", 8},  {"<TAB>", 9},
        {"<LF>", 10}, {"<VT>", 11}, {"<FF>", 12}, {"<CR>", 13}, {"<DEL>", 127},
    };
    for (const auto& [token, code] : rows) {
        for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) {
            text.replace(at, token.size(), 1, code);
        }
    }
    return text;
}

TEST(ExpandNames, OnePassEqualsReplacingRowByRow) {
    // Fragments that build tokens, near-tokens and stray brackets when glued at random.
    const std::vector<std::string> pieces = {"<",
                                             ">",
                                             "N",
                                             "UL",
                                             "CR",
                                             "LF",
                                             "S",
                                             "TX",
                                             "B",
                                             "DEL>",
                                             "<CR",
                                             "<NUL>",
                                             "<BS>",
                                             "<cr>",
                                             "a",
                                             " ",
                                             std::string(1, '\0')};
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        for (int k = 0; k < 12; ++k) {
            text += pieces[pick(rng)];
        }
        ASSERT_EQ(ExpandNames(text), ExpandRowByRow(text)) << text;
    }
}

}  // namespace
}  // namespace quelt
