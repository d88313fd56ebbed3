// The fleet file of "quelt fleet": how a line is split into words, which names are taken, and
// every line that is refused with its number before anything opens.

#include "simulator/fleet_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scale/protocol.h"

namespace quelt {
namespace {

using Words = std::vector<std::string>;

TEST(SplitFleetLine, Table) {
    struct Case {
        std::string line;
        Words words;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"truck2 --protocol sics --listen 4002", {"truck2", "--protocol", "sics", "--listen", "4002"}, ""},
        {"  a\t\tb  ", {"a", "b"}, ""},
        {"a b\r", {"a", "b"}, ""},  // a file written with CR LF
        {"", {}, ""},
        {"   # only a comment", {}, ""},
        {"a --weight 5 # the rest is a comment", {"a", "--weight", "5"}, ""},
        {"a --script=x#y", {"a", "--script=x#y"}, ""},  // # inside a word is a character
        {"a --script 'my steps.txt'", {"a", "--script", "my steps.txt"}, ""},
        {"a --script=\"my steps.txt\"", {"a", "--script=my steps.txt"}, ""},
        {"a 'it''s'", {"a", "its"}, ""},  // quotes join with what touches them
        {"a \"say \\\"hi\\\" \\\\ \\n\"", {"a", "say \"hi\" \\ \\n"}, ""},
        {"a 'no \\' b", {"a", "no \\", "b"}, ""},       // nothing escapes inside single quotes
        {"a $HOME ~ *", {"a", "$HOME", "~", "*"}, ""},  // nothing is expanded
        {"a ''", {"a", ""}, ""},
        {"a '#not a comment'", {"a", "#not a comment"}, ""},
        {"a 'open", {}, "the quote ' is not closed"},
        {"a \"open \\\"", {}, "the quote \" is not closed"},
    };
    for (const Case& c : cases) {
        const FleetWords got = SplitFleetLine(c.line);
        EXPECT_EQ(got.words, c.words) << c.line;
        EXPECT_EQ(got.error, c.error) << c.line;
    }
}

TEST(IsScaleName, Table) {
    for (const char* name : {"truck2", "a", "Bay-3", "dock_1.left", "9", "x-"})
        EXPECT_TRUE(IsScaleName(name)) << name;
    for (const char* name : {"", "-a", "--protocol", ".a", "_a", "*", "a b", "a/b", "a:b", "truck\xe9"})
        EXPECT_FALSE(IsScaleName(name)) << name;
    EXPECT_TRUE(IsScaleName(std::string(kMaxScaleName, 'a')));
    EXPECT_FALSE(IsScaleName(std::string(kMaxScaleName + 1, 'a')));
}

TEST(ParseFleetText, AFileOfScales) {
    const FleetParse parsed = ParseFleetText(
        "# the weighbridge\n"
        "\n"
        "truck1 --protocol sics --listen 4001 --weight 1250\n"
        "truck2 --protocol toledo --mode continuous --listen 0.0.0.0:4002 --script steps/t2.txt\n"
        "bench  --protocol nci --virtual=links/bench --unit kg   # on a pty\n"
        "spare  --protocol sma --virtual\n"
        "far    --protocol sics --port tcp:127.0.0.1:5000 --script /abs/s.txt\n",
        "/etc/quelt");
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.scales.size(), 5u);
    const FleetScale& t1 = parsed.scales[0];
    EXPECT_EQ(t1.name, "truck1");
    EXPECT_EQ(t1.line, 3);
    EXPECT_EQ(t1.words, (Words{"--protocol", "sics", "--listen", "4001", "--weight", "1250"}));
    EXPECT_EQ(t1.options.protocol, scale::Protocol::kSics);
    EXPECT_EQ(t1.options.listen, "4001");
    EXPECT_EQ(t1.options.weightMicros, 1'250'000'000);
    EXPECT_EQ(parsed.scales[1].options.scriptPath, "/etc/quelt/steps/t2.txt");
    EXPECT_EQ(parsed.scales[2].options.link, "/etc/quelt/links/bench");
    EXPECT_EQ(parsed.scales[2].line, 5);
    EXPECT_TRUE(parsed.scales[3].options.virtualPort);
    EXPECT_EQ(parsed.scales[3].options.link, "");
    EXPECT_EQ(parsed.scales[4].options.scriptPath, "/abs/s.txt");
    EXPECT_EQ(parsed.scales[4].options.port, "tcp:127.0.0.1:5000");
}

TEST(ParseFleetText, ARelativePathStaysWithNoFolder) {
    const FleetParse parsed = ParseFleetText("a --protocol sics --virtual=l --script s\n", "");
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.scales[0].options.link, "l");
    EXPECT_EQ(parsed.scales[0].options.scriptPath, "s");
}

TEST(ParseFleetText, RefusedLines) {
    struct Case {
        std::string text;
        int line;
        std::string error;  // the whole message
    };
    const std::string ok = "a --protocol sics --listen 4001\n";
    const std::vector<Case> cases = {
        {ok + "b --protocol sics --listen 4002 --baude 9600\n", 2,
         "line 2: b: unknown option --baude (did you mean --baud?)"},
        {ok + "b --protocol sicks --listen 4002\n", 2, ""},  // the scale's own message, checked below
        {ok + "\n# c\na --protocol sics --listen 4003\n", 4, "line 4: the name a is taken by line 1"},
        {ok + "b --protocol sics --listen 4001\n", 2,
         "line 2: b: --listen 4001 is taken by a on line 1 (--listen 4001)"},
        {ok + "b --protocol sics --listen 127.0.0.1:4001\n", 2,
         "line 2: b: --listen 127.0.0.1:4001 is taken by a on line 1 (--listen 4001)"},
        {ok + "b --protocol sics --listen 0.0.0.0:4001\n", 2,
         "line 2: b: --listen 0.0.0.0:4001 is taken by a on line 1 (--listen 4001)"},
        {"a --protocol sics --port /dev/ttyUSB0\nb --protocol nci --port /dev/ttyUSB0\n", 2,
         "line 2: b: --port /dev/ttyUSB0 is taken by a on line 1 (--port /dev/ttyUSB0)"},
        {"a --protocol sics --virtual=/tmp/x\nb --protocol nci --virtual=/tmp/x\n", 2,
         "line 2: b: --virtual=/tmp/x is taken by a on line 1 (--virtual=/tmp/x)"},
        {ok + "--protocol sics --listen 4002\n", 2, ""},
        {ok + "b/c --protocol sics --listen 4002\n", 2, ""},
        {ok + "* --protocol sics --listen 4002\n", 2, ""},
        {ok + "b\n", 2, "line 2: b: --protocol is needed: "},
        {ok + "b --protocol sics --listen 4002 --control\n", 2, ""},
        {ok + "b --protocol sics --listen 4002 --help\n", 2, ""},
        {ok + "b --protocol sics --script 'open\n", 2, "line 2: the quote ' is not closed"},
        {ok + "b --protocol sics extra --listen 4002\n", 2, "line 2: b: unexpected argument 'extra'"},
    };
    for (const Case& c : cases) {
        const FleetParse got = ParseFleetText(c.text, "");
        EXPECT_EQ(got.errorLine, c.line) << c.text;
        EXPECT_TRUE(got.scales.empty()) << c.text;
        EXPECT_EQ(got.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << got.error;
        if (!c.error.empty()) {
            EXPECT_EQ(got.error.substr(0, c.error.size()), c.error) << c.text;
        }
    }
    // The messages of the cases checked only by their start above.
    EXPECT_NE(ParseFleetText("b --protocol sicks --listen 1\n", "")
                  .error.find("--protocol 'sicks': the protocols are"),
              std::string::npos);
    EXPECT_NE(
        ParseFleetText("--protocol sics --listen 1\n", "").error.find("'--protocol' is no name for a scale"),
        std::string::npos);
    EXPECT_NE(
        ParseFleetText("b --protocol sics --listen 1 --control\n", "").error.find("--control is the fleet's"),
        std::string::npos);
    EXPECT_NE(ParseFleetText("b --protocol sics --listen 1 --help\n", "").error.find("--help and --version"),
              std::string::npos);
}

TEST(ParseFleetText, AddressesThatDoNotCollide) {
    // Port 0 is a free port each time; one address and another on the same port; two virtual
    // ports without a link are pairs of their own.
    const FleetParse parsed = ParseFleetText(
        "a --protocol sics --listen 0\n"
        "b --protocol sics --listen 0\n"
        "c --protocol sics --listen 127.0.0.1:4001\n"
        "d --protocol sics --listen [::1]:4001\n"
        "e --protocol sics --virtual\n"
        "f --protocol sics --virtual\n",
        "");
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.scales.size(), 6u);
}

}  // namespace
}  // namespace quelt
