// The one option parser: every way an option and its value can be written, what ends the options,
// what is refused and how it is told, and that values stay the bytes they were.

#include "cli/option_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quelt {
namespace {

constexpr std::array<std::string_view, 2> kBits{"7", "8"};
constexpr std::array kTable{
    Option{.name = "baud", .letter = 'b', .value = OptionValue::Required, .valueName = "N", .help = "x"},
    Option{.name = "bytes", .value = OptionValue::Required, .valueName = "N", .help = "x"},
    Option{.name = "databits", .letter = 'd', .value = OptionValue::Required, .words = kBits},
    Option{.name = "virtual", .value = OptionValue::Optional, .valueName = "LINK"},
    Option{.name = "verbose", .letter = 'v'},
    Option{.name = "version", .letter = 'V'},
    Option{.name = "time-stamp"},
    Option{.name = "platform", .value = OptionValue::Required, .oneDash = true},
};

// What was given, one text per item: "--baud=9600" for a value in the same argument,
// "--baud 9600" for one apart, "-v", "--virtual", or "word:x" for a word.
std::vector<std::string> Shown(const ParsedOptions& parsed) {
    std::vector<std::string> shown;
    for (const GivenOption& g : parsed.given) {
        if (g.option == nullptr) {
            shown.push_back("word:" + g.spelled);
            continue;
        }
        std::string text = g.spelled;
        if (g.value)
            text += (g.valueApart ? " " : "=") + *g.value;
        shown.push_back(text);
    }
    return shown;
}

TEST(ParseOptions, EveryWayOfWritingAnOption) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> given;
    } cases[] = {
        {{}, {}},
        {{"--baud", "9600"}, {"--baud 9600"}},
        {{"--baud=9600"}, {"--baud=9600"}},
        {{"-b", "9600"}, {"-b 9600"}},
        {{"-b9600"}, {"-b=9600"}},
        {{"-vb9600"}, {"-v", "-b=9600"}},
        {{"-vV"}, {"-v", "-V"}},
        {{"-vd", "7"}, {"-v", "-d 7"}},
        // A value is taken whatever it looks like, also one that starts with "-".
        {{"--baud", "-5", "-b", "--bytes"}, {"--baud -5", "-b --bytes"}},
        {{"--baud="}, {"--baud="}},
        {{"--baud", ""}, {"--baud "}},
        // An optional value only after "=": the next argument is a word.
        {{"--virtual"}, {"--virtual"}},
        {{"--virtual=/tmp/x"}, {"--virtual=/tmp/x"}},
        {{"--virtual="}, {"--virtual="}},
        {{"--virtual", "/tmp/x"}, {"--virtual", "word:/tmp/x"}},
        // Words stay where they were given.
        {{"a", "-v", "b"}, {"word:a", "-v", "word:b"}},
        {{"-"}, {"word:-"}},
        // "--" ends the options: whatever follows is a word.
        {{"-v", "--", "--baud", "-v", "--"}, {"-v", "word:--baud", "word:-v", "word:--"}},
        // The toolkit's way with one dash, as written.
        {{"-platform", "offscreen", "-platform=xcb", "--platform", "vnc"},
         {"-platform offscreen", "-platform=xcb", "--platform vnc"}},
        {{"--", "-platform"}, {"word:-platform"}},
        // The last of the same option is not the parser's business: each is given.
        {{"-b", "1", "--baud=2"}, {"-b 1", "--baud=2"}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += "[" + a + "]";
        const ParsedOptions parsed = ParseOptions(kTable, c.args);
        EXPECT_FALSE(parsed.refusal) << joined << ": " << parsed.refusal->message();
        EXPECT_EQ(Shown(parsed), c.given) << joined;
    }
}

TEST(ParseOptions, RefusalsAndTheirMessages) {
    const struct {
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> givenBefore;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate", {}},
        {{"-x"}, "unknown option -x", {}},
        {{"-reverse"}, "unknown option -reverse", {}},
        {{"-vx"}, "unknown option -x", {"-v"}},
        // Long names are exact: a shortened one is refused with what it could have meant.
        {{"--bau", "9600"}, "unknown option --bau (did you mean --baud?)", {}},
        {{"--b", "9600"}, "unknown option --b (did you mean --baud or --bytes?)", {}},
        {{"--ver"}, "unknown option --ver (did you mean --verbose or --version?)", {}},
        {{"--virt=/x"}, "unknown option --virt (did you mean --virtual?)", {}},
        {{"--baude", "9600"}, "unknown option --baude (did you mean --baud?)", {}},
        {{"--Baud", "9600"}, "unknown option --Baud (did you mean --baud?)", {}},
        {{"--timestamp"}, "unknown option --timestamp (did you mean --time-stamp?)", {}},
        {{"--verbos=1"}, "unknown option --verbos (did you mean --verbose?)", {}},
        {{"--baud"}, "--baud needs a value", {}},
        {{"-v", "-b"}, "-b needs a value", {"-v"}},
        {{"-platform"}, "-platform needs a value", {}},
        {{"--verbose=yes"}, "--verbose takes no value", {}},
        {{"--time-stamp="}, "--time-stamp takes no value", {}},
        // The first refusal ends the reading; what came before it is kept for the front end.
        {{"-v", "word", "--nope", "--baud"}, "unknown option --nope", {"-v", "word:word"}},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseOptions(kTable, c.args);
        ASSERT_TRUE(parsed.refusal) << c.args.front();
        EXPECT_EQ(parsed.refusal->message(), c.message) << c.args.front();
        EXPECT_EQ(Shown(parsed), c.givenBefore) << c.args.front();
    }
}

// File names and weight texts may hold any byte: the parser hands them on unchanged.
TEST(ParseOptions, ValuesAndWordsStayBytes) {
    const std::string latin1("G\xE4r\xE9t", 5);
    const std::string broken("\xFF\xFE\x80 x\x01", 6);
    const std::vector<std::string> args{"--baud=" + latin1, "-b", broken, "--", "\xC3"};
    const ParsedOptions parsed = ParseOptions(kTable, args);
    ASSERT_FALSE(parsed.refusal);
    ASSERT_EQ(parsed.given.size(), 3u);
    EXPECT_EQ(parsed.given[0].value, latin1);
    EXPECT_EQ(parsed.given[1].value, broken);
    EXPECT_EQ(parsed.given[2].spelled, "\xC3");
}

// getopt keeps its place between calls; every parse starts afresh.
TEST(ParseOptions, EachParseStartsAfresh) {
    const std::vector<std::string> stopped{"-vb"};
    ASSERT_TRUE(ParseOptions(kTable, stopped).refusal);
    const std::vector<std::string> args{"-v", "--baud", "1"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Shown(ParseOptions(kTable, args)), (std::vector<std::string>{"-v", "--baud 1"}));
}

}  // namespace
}  // namespace quelt
