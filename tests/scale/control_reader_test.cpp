// Control lines from input in any pieces: numbered, bounded, and a refused line told once.

#include "scale/control_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelt::scale {

void PrintTo(const ControlLine& line, std::ostream* os) {
    *os << line.number << ":" << (line.refusal.empty() ? "'" + line.text + "'" : "refused " + line.refusal);
}

namespace {

using namespace std::string_literals;
using Lines = std::vector<ControlLine>;

Lines ReadAll(const std::string& input, std::size_t pieceSize) {
    ControlReader reader;
    Lines lines;
    for (std::size_t at = 0; at < input.size(); at += pieceSize) {
        for (ControlLine& line : reader.Feed(std::string_view(input).substr(at, pieceSize)))
            lines.push_back(std::move(line));
        EXPECT_LE(reader.kept(), kMaxControlLine + 1);
    }
    for (ControlLine& line : reader.End())
        lines.push_back(std::move(line));
    return lines;
}

TEST(ControlReader, LinesAreTheSameHoweverTheInputIsCut) {
    const std::string longest(kMaxControlLine, 'w');
    const std::string tooLong = "longer than " + std::to_string(kMaxControlLine) + " bytes";
    struct Case {
        std::string input;
        Lines want;
    };
    const std::vector<Case> cases = {
        {"weight 5\r\n\nramp 1 over 2", {{1, "weight 5", ""}, {2, "", ""}, {3, "ramp 1 over 2", ""}}},
        {longest + "\n" + longest + "\r\n", {{1, longest, ""}, {2, longest, ""}}},
        {longest + "w\nend\n", {{1, "", tooLong}, {2, "end", ""}}},
        {longest + "ww", {{1, "", tooLong}}},
        {"weight\0 5\nend\n"s, {{1, "", "holds a NUL byte"}, {2, "end", ""}}},
        {"a\0b\0c\0\nweight 1\n"s, {{1, "", "holds a NUL byte"}, {2, "weight 1", ""}}},
        {longest + "w\r\n", {{1, "", tooLong}}},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {c.input.size(), std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(c.input.substr(0, 20) + " in pieces of " + std::to_string(piece));
            EXPECT_EQ(ReadAll(c.input, piece), c.want);
        }
    }
}

// /dev/zero, or a writer that never ends a line: one refusal, and nothing of it is kept.
TEST(ControlReader, EndlessInputWithoutANewlineIsRefusedOnceAndNotKept) {
    for (const char fill : {'\0', 'A'}) {
        ControlReader reader;
        const std::string block(64 * 1024, fill);
        Lines lines;
        for (int i = 0; i < 160; ++i) {  // 10 MiB
            for (ControlLine& line : reader.Feed(block))
                lines.push_back(std::move(line));
            ASSERT_LE(reader.kept(), kMaxControlLine + 1);
        }
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].number, 1);
        EXPECT_FALSE(lines[0].refusal.empty());
        EXPECT_TRUE(reader.dropping());
        EXPECT_EQ(reader.Feed("\nweight 2\n"), (Lines{{2, "weight 2", ""}}));
        EXPECT_FALSE(reader.dropping());
    }
}

}  // namespace
}  // namespace quelt::scale
