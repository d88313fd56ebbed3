#include "encoding/views.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "bytes.h"
#include "encoding/control_names.h"
#include "encoding/formats.h"

namespace quelt {
namespace {

using test::Hex;

TEST(StreamViews, BasicStream) {
    const std::string stream = Hex("02 31 32 33 34 35 36 0D 0A");
    EXPECT_EQ(AsciiView(stream), "<STX> 123456<CR> <LF> ");
    EXPECT_EQ(AsciiView(stream).size(), 22u);
    EXPECT_EQ(DecimalView(stream), "(2) (49) (50) (51) (52) (53) (54) (13) (10) ");
    EXPECT_EQ(DecimalView(stream).size(), 44u);
}

TEST(StreamViews, ToledoStream) {
    const std::string stream = Hex("02 7B 7A 58 31 32 33 34 35 36 30 30 30 30 30 30 0D");
    EXPECT_EQ(AsciiView(stream), "<STX> {zX123456000000<CR> ");
    EXPECT_EQ(AsciiView(stream).size(), 26u);
    EXPECT_EQ(DecimalView(stream),
              "(2) (123) (122) (88) (49) (50) (51) (52) (53) (54) (48) (48) (48) (48) (48) (48) (13) ");
    EXPECT_EQ(DecimalView(stream).size(), 86u);
}

TEST(StreamViews, CardinalSpacesStayPlain) {
    const std::string stream = Hex("0D 2B 31 32 33 34 35 36 2E 20 20 6C 62 20 67 20 03");
    EXPECT_EQ(AsciiView(stream), "<CR> +123456.  lb g <ETX> ");
    EXPECT_EQ(AsciiView(stream).size(), 26u);
    EXPECT_EQ(DecimalView(stream),
              "(13) (43) (49) (50) (51) (52) (53) (54) (46) (32) (32) (108) (98) (32) (103) (32) (3) ");
}

TEST(StreamViews, UnnamedAndHighCodesStayRaw) {
    const std::string text(
        "\x1b"
        "A\xb0\0",
        4);
    EXPECT_EQ(AsciiView(text),
              "\x1b"
              "A\xb0<NUL> ");
    EXPECT_EQ(DecimalView(text), "(27) (65) (176) (0) ");
}

TEST(StreamViews, EmptyStream) {
    EXPECT_EQ(AsciiView(""), "");
    EXPECT_EQ(DecimalView(""), "");
}

TEST(StreamViews, TypedNameAgainstRealCharacter) {
    EXPECT_EQ(AsciiView("<STX>"), "<STX>");
    EXPECT_EQ(AsciiView("\x02"), "<STX> ");
    EXPECT_EQ(DecimalView("<STX>"), "(60) (83) (84) (88) (62) ");
    EXPECT_EQ(DecimalView("\x02"), "(2) ");
}

TEST(StreamViews, ExpandNamesRestoresCharactersButKeepsTheSpaces) {
    const std::string stream = Hex("02 31 0D 0A 7F 00");
    EXPECT_EQ(ExpandNames(AsciiView(stream)), Hex("02 20 31 0D 20 0A 20 7F 20 00 20"));
}

TEST(StreamViews, EveryCodeOnItsOwn) {
    const std::map<int, std::string> named = {
        {0, "<NUL> "}, {1, "<SOH> "}, {2, "<STX> "}, {3, "<ETX> "}, {4, "<EOT> "},
        {5, "<ENQ> "}, {6, "<ACK> "}, {7, "<BEL> "}, {8, "<BS> "},  {9, "<TAB> "},
        {10, "<LF> "}, {11, "<VT> "}, {12, "<FF> "}, {13, "<CR> "}, {127, "<DEL> "},
    };
    for (int code = 0; code < 256; ++code) {
        const std::string one(1, static_cast<char>(code));
        const auto it = named.find(code);
        EXPECT_EQ(AsciiView(one), it != named.end() ? it->second : one) << code;
        EXPECT_EQ(DecimalView(one), "(" + std::to_string(code) + ") ") << code;
        EXPECT_EQ(ControlNameOf(static_cast<unsigned char>(code)),
                  it != named.end() ? it->second.substr(1, it->second.size() - 3) : "")
            << code;
    }
}

// What a terminal would act on rather than show: the C0 controls, DEL and the C1 controls.
bool TerminalActsOn(unsigned char c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

TEST(TerminalAsciiView, EveryCodeIsShownAndNoneActs) {
    for (int code = 0; code < 256; ++code) {
        const auto c = static_cast<unsigned char>(code);
        const std::string one(1, static_cast<char>(code));
        std::string expected = AsciiView(one);  // a name, or the character itself
        if (TerminalActsOn(c) && ControlNameOf(c).empty()) {
            expected = "<" + std::to_string(code) + "> ";
        }
        std::string view = "kept ";
        AppendTerminalAsciiView(view, one);
        EXPECT_EQ(view, "kept " + expected) << code;
        for (const char out : view) {
            EXPECT_FALSE(TerminalActsOn(static_cast<unsigned char>(out))) << code;
        }
    }
    // ESC and CSI as they come on a line that writes a colour and moves the cursor.
    std::string view;
    AppendTerminalAsciiView(view,
                            "\x1b[31m\x9b"
                            "2J\x1b]0;t\x07");
    EXPECT_EQ(view, "<27> [31m<155> 2J<27> ]0;t<BEL> ");
}

TEST(StreamViews, AppendFormsAgreeWithTheWholeText) {
    std::mt19937 rng(1234567);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 300);
    for (int round = 0; round < 203; ++round) {
        std::string text;
        if (round == 0) {
            for (int code = 0; code < 256; ++code) {
                text.push_back(static_cast<char>(code));
            }
        } else {
            // The last rounds are long texts, which are measured before they are rendered.
            text.resize(round >= 200 ? std::size_t(20000 + 7 * round)
                                     : static_cast<std::size_t>(length(rng)));
            for (char& c : text) {
                c = static_cast<char>(byte(rng));
            }
        }
        std::string ascii = "kept ";
        std::string decimal = "kept ";
        for (const char c : text) {
            AppendAsciiView(ascii, static_cast<unsigned char>(c));
            AppendDecimalView(decimal, static_cast<unsigned char>(c));
        }
        ASSERT_EQ(ascii, "kept " + AsciiView(text)) << "round " << round;
        ASSERT_EQ(decimal, "kept " + DecimalView(text)) << "round " << round;
        // The same text appended in pieces of any size, an empty one included.
        std::string asciiPieces = "kept ";
        std::string decimalPieces = "kept ";
        for (std::size_t at = 0, step = 0; at <= text.size(); at += step, step = (step * 7 + 3) % 41) {
            const std::string_view piece = std::string_view(text).substr(at, step);
            AppendAsciiView(asciiPieces, piece);
            AppendDecimalView(decimalPieces, piece);
            if (at + step >= text.size() && step > 0) {
                break;
            }
        }
        ASSERT_EQ(asciiPieces, ascii) << "round " << round;
        // The terminal's form maps each character on its own too.
        std::string terminal;
        std::string terminalByChar;
        AppendTerminalAsciiView(terminal, text);
        for (const char c : text) {
            AppendTerminalAsciiView(terminalByChar, std::string_view(&c, 1));
        }
        ASSERT_EQ(terminal, terminalByChar) << "round " << round;
        ASSERT_EQ(decimalPieces, decimal) << "round " << round;
        // A view of a concatenation is the concatenation of the views.
        const std::size_t cut = text.size() / 3;
        ASSERT_EQ(AsciiView(text), AsciiView(text.substr(0, cut)) + AsciiView(text.substr(cut)));
        ASSERT_EQ(DecimalView(text), DecimalView(text.substr(0, cut)) + DecimalView(text.substr(cut)));
    }
}

}  // namespace
}  // namespace quelt
