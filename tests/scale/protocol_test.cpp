#include "scale/protocol.h"

#include <gtest/gtest.h>

namespace quelt::scale {
namespace {

using Commands = std::vector<std::string>;

TEST(ProtocolTest, NamesAndDefaultLines) {
    const struct {
        const char* name;
        const char* line;
    } cases[] = {
        {"toledo", "9600,E,7,1"}, {"sma", "9600,N,8,1"}, {"sics", "9600,N,8,1"}, {"nci", "9600,E,7,1"}};
    for (const auto& c : cases) {
        const auto protocol = ProtocolFromName(c.name);
        ASSERT_TRUE(protocol) << c.name;
        EXPECT_EQ(ProtocolName(*protocol), c.name);
        EXPECT_EQ(LineText(DefaultLine(*protocol)), c.line);
    }
    EXPECT_FALSE(ProtocolFromName("Toledo"));
}

TEST(ProtocolTest, CommandsAreSplitAsEachProtocolFramesThem) {
    CommandSplitter toledo(Protocol::kToledo);
    EXPECT_EQ(toledo.Feed("P\r\nTZ"), (Commands{"P", "T", "Z"}));

    CommandSplitter sma(Protocol::kSma);
    EXPECT_EQ(sma.Feed("\nW\r\nZ"), (Commands{"W"}));
    EXPECT_EQ(sma.Feed("\r\x1b"), (Commands{"Z", "\x1b"}));
    EXPECT_EQ(sma.Feed("junk\nT\r"), (Commands{"T"}));  // a new LF starts a new request

    CommandSplitter sics(Protocol::kSics);
    EXPECT_EQ(sics.Feed("S"), Commands{});
    EXPECT_EQ(sics.Feed("I\r\n\r\nTAC\n@\r"), (Commands{"SI", "TAC", "@"}));

    CommandSplitter nci(Protocol::kNci);
    EXPECT_EQ(nci.Feed("W\rS"), (Commands{"W", "S"}));
}

TEST(ProtocolTest, Toledo8217IsNamedWithItsLineAndHandsOnEveryByte) {
    ASSERT_EQ(ProtocolFromName("toledo8217"), Protocol::kToledo8217);
    EXPECT_EQ(ProtocolName(Protocol::kToledo8217), "toledo8217");
    EXPECT_EQ(LineText(DefaultLine(Protocol::kToledo8217)), "9600,E,7,1");
    CommandSplitter splitter(Protocol::kToledo8217);
    // CR and LF too: the echo test sends them back, and the handler ignores them otherwise.
    EXPECT_EQ(splitter.Feed("W\rE\n"), (Commands{"W", "\r", "E", "\n"}));
}

// A command of kMaxCommand bytes is taken; one byte more and it is dropped whole, up to the end that
// frames it, however the bytes arrive; the next command is taken as usual.
TEST(ProtocolTest, ACommandLongerThanAnIndicatorTakesIsDroppedAndCounted) {
    struct Case {
        Protocol protocol;
        std::string open, close;  // what frames a command
    };
    for (const Case& c : {Case{Protocol::kSics, "", "\r\n"}, Case{Protocol::kSma, "\n", "\r"}}) {
        SCOPED_TRACE(std::string(ProtocolName(c.protocol)));
        const std::string longest(kMaxCommand, 'A');
        CommandSplitter splitter(c.protocol);
        EXPECT_EQ(splitter.Feed(c.open + longest + c.close), Commands{longest});
        EXPECT_EQ(splitter.TakeDropped(), 0);

        EXPECT_EQ(splitter.Feed(c.open + longest + "A" + c.close + c.open + "T" + c.close), Commands{"T"});
        EXPECT_EQ(splitter.TakeDropped(), 1);
        EXPECT_EQ(splitter.TakeDropped(), 0);

        // Megabytes with no end, in pieces: one command dropped, nothing of it kept for later.
        const std::string block(64 * 1024, 'A');
        EXPECT_EQ(splitter.Feed(c.open), Commands{});
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(splitter.Feed(block), Commands{});
        }
        EXPECT_EQ(splitter.Feed(c.close + c.open + "W" + c.close), Commands{"W"});
        EXPECT_EQ(splitter.TakeDropped(), 1);
    }
}

}  // namespace
}  // namespace quelt::scale
