// Where a view may be cut short: never inside a "<NAME> " or a "(code) ", so that what stays is the
// view of a prefix of the stream.

#include "log/view_cut.h"

#include <gtest/gtest.h>

#include <string>

#include "encoding/views.h"
#include "tests/encoding/bytes.h"

namespace quelt {
namespace {

TEST(ViewCut, GoesBackToTheEndOfTheLastWholeCharacter) {
    struct Case {
        ViewKind kind;
        const char* before;
        std::size_t back;
    };
    const Case cases[] = {
        {ViewKind::Decimal, "", 0},        {ViewKind::Decimal, "(2) ", 0},
        {ViewKind::Decimal, "(2) (4", 2},  {ViewKind::Decimal, "(25", 3},
        {ViewKind::Decimal, "(255) (", 1}, {ViewKind::Decimal, "9) (13) ", 0},
        {ViewKind::Ascii, "", 0},          {ViewKind::Ascii, "ab<C", 2},
        {ViewKind::Ascii, "ab<CR>", 4},    {ViewKind::Ascii, "<CR> x", 0},
        {ViewKind::Ascii, "x<", 1},        {ViewKind::Ascii, "a<Q", 0},
        {ViewKind::Ascii, "<NUL", 4},      {ViewKind::Ascii, "<DEL> ", 0},
        {ViewKind::Ascii, "a<b", 0},       {ViewKind::Ascii, "<TAB> <S", 2},
        {ViewKind::Ascii, "12<ST", 3},     {ViewKind::Ascii, " <BS>", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind == ViewKind::Ascii ? "ascii " : "decimal ") + c.before);
        EXPECT_EQ(ViewCutBack(c.kind, c.before), c.back);
    }
}

// Cut anywhere, every view of every byte value goes back to the view of a prefix of its stream.
TEST(ViewCut, EveryCutOfARealViewIsTheViewOfAPrefix) {
    const std::string stream = test::RandomBytes(600, 9);
    for (const ViewKind kind : {ViewKind::Ascii, ViewKind::Decimal}) {
        const std::string view = kind == ViewKind::Ascii ? AsciiView(stream) : DecimalView(stream);
        // The ends of the views of all prefixes.
        std::string made;
        std::vector<std::size_t> ends{0};
        for (unsigned char c : stream) {
            kind == ViewKind::Ascii ? AppendAsciiView(made, c) : AppendDecimalView(made, c);
            ends.push_back(made.size());
        }
        for (std::size_t cut = 0; cut <= view.size(); ++cut) {
            const std::size_t look = std::min(cut, kViewCutLookBack);
            const std::size_t kept = cut - ViewCutBack(kind, std::string_view(view).substr(cut - look, look));
            ASSERT_TRUE(std::binary_search(ends.begin(), ends.end(), kept))
                << "cut at " << cut << " keeps " << kept;
            ASSERT_GE(kept + kViewCutLookBack, cut) << "never more than one character goes";
        }
    }
}

}  // namespace
}  // namespace quelt
