// The Telnet layer as bytes: every data value through the IAC doubling, commands split at every
// point between reads, the bound on what a peer can make the reader hold, and option negotiation
// that answers what it should and never loops.

#include "net/telnet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "net/telnet_options.h"

namespace quelt::telnet {
namespace {

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    return bytes;
}

struct Read {
    std::string data;
    std::vector<Command> commands;
};

Read ReadWhole(std::string_view stream) {
    Reader reader;
    Read r;
    reader.feed(stream, r.data, r.commands);
    return r;
}

Read ReadByteByByte(std::string_view stream) {
    Reader reader;
    Read r;
    for (const char c : stream)
        reader.feed(std::string_view(&c, 1), r.data, r.commands);
    return r;
}

Command Negotiation(int verb, int option) {
    Command c;
    c.verb = static_cast<std::uint8_t>(verb);
    c.option = static_cast<std::uint8_t>(option);
    return c;
}

Command Sub(int option, std::string payload, bool truncated = false) {
    Command c;
    c.verb = kSb;
    c.option = static_cast<std::uint8_t>(option);
    c.payload = std::move(payload);
    c.truncated = truncated;
    return c;
}

TEST(TelnetTest, EveryByteValueSurvivesEscapingWhereverTheReadsAreCut) {
    const std::string data = AllBytes() + B({255, 255, 0, 255});
    const std::string wire = Escaped(data);
    // 255 doubled, nothing else touched.
    EXPECT_EQ(wire.size(), data.size() + 4);
    EXPECT_EQ(wire.substr(0, 255), data.substr(0, 255));
    EXPECT_EQ(wire.substr(255), B({255, 255, 255, 255, 255, 255, 0, 255, 255}));
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        Reader reader;
        Read r;
        reader.feed(std::string_view(wire).substr(0, cut), r.data, r.commands);
        reader.feed(std::string_view(wire).substr(cut), r.data, r.commands);
        ASSERT_EQ(r.data, data) << "cut at " << cut;
        ASSERT_TRUE(r.commands.empty()) << "cut at " << cut;
    }
    EXPECT_EQ(ReadByteByByte(wire).data, data);
}

TEST(TelnetTest, CommandsBetweenDataWhereverTheReadsAreCut) {
    struct Case {
        const char* what;
        std::string wire;
        std::string data;
        std::vector<Command> commands;
    };
    const Case cases[] = {
        {"a negotiation between data", "ab" + B({255, 251, 44}) + "cd", "abcd", {Negotiation(251, 44)}},
        {"every verb",
         B({255, 251, 0, 255, 252, 1, 255, 253, 3, 255, 254, 44}),
         "",
         {Negotiation(251, 0), Negotiation(252, 1), Negotiation(253, 3), Negotiation(254, 44)}},
        {"a subnegotiation with a doubled IAC in its value (baud 65535)",
         "x" + B({255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}) + "y",
         "xy",
         {Sub(44, B({1, 0, 0, 255, 255}))}},
        {"an empty subnegotiation", B({255, 250, 44, 255, 240}), "", {Sub(44, "")}},
        {"NOP, GA and a stray SE are commands without an option",
         B({255, 241, 'a', 255, 249, 255, 240}),
         "a",
         {Negotiation(241, 0), Negotiation(249, 0), Negotiation(240, 0)}},
        {"a subnegotiation cut short by another command is dropped",
         B({255, 250, 44, 1, 0, 255, 251, 3}) + "z",
         "z",
         {Negotiation(251, 3)}},
        {"data 255 inside a run of data", B({'a', 255, 255, 'b', 255, 255}), B({'a', 255, 'b', 255}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read whole = ReadWhole(c.wire);
        EXPECT_EQ(whole.data, c.data);
        EXPECT_EQ(whole.commands, c.commands);
        const Read bytewise = ReadByteByByte(c.wire);
        EXPECT_EQ(bytewise.data, c.data);
        EXPECT_EQ(bytewise.commands, c.commands);
    }
}

TEST(TelnetTest, ASubnegotiationThatNeverEndsHoldsNoMoreThanTheBound) {
    Reader reader;
    Read r;
    reader.feed(B({255, 250, 44, 0}), r.data, r.commands);
    const std::string chunk(4096, 'q');
    for (int i = 0; i < 256; ++i) {
        reader.feed(chunk, r.data, r.commands);
        ASSERT_LE(reader.held(), Reader::kMaxPayload);
    }
    reader.feed(B({255, 240}) + "after", r.data, r.commands);
    EXPECT_EQ(r.data, "after");
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_TRUE(r.commands[0].truncated);
    EXPECT_EQ(r.commands[0].payload.size(), Reader::kMaxPayload);
    EXPECT_EQ(reader.held(), 0u);
}

TEST(TelnetTest, OutgoingCommandsAreEscaped) {
    std::string out;
    AppendNegotiation(out, kWill, kComPortOption);
    AppendSubnegotiation(out, kComPortOption, B({1, 0, 0, 255, 255}));
    EXPECT_EQ(out, B({255, 251, 44, 255, 250, 44, 1, 0, 0, 255, 255, 255, 255, 255, 240}));
}

// One exchange: what this end asks first, then what the far end sends, and the answer expected.
TEST(TelnetOptionsTest, AnswersOnlyChangesAndRefusesWhatItDoesNotDo) {
    struct Case {
        const char* what;
        std::vector<std::pair<bool, int>> asks;  // (local?, option) asked before
        std::vector<Command> received;
        std::string answer;
        bool local44;
        bool remote0;
    };
    const Case cases[] = {
        {"the far end offers BINARY: agreed",
         {},
         {Negotiation(kWill, kBinary)},
         B({255, 253, 0}),
         false,
         true},
        {"offered twice: agreed once",
         {},
         {Negotiation(kWill, kBinary), Negotiation(kWill, kBinary)},
         B({255, 253, 0}),
         false,
         true},
        {"ECHO offered: refused each time",
         {},
         {Negotiation(kWill, kEcho), Negotiation(kWill, kEcho)},
         B({255, 254, 1, 255, 254, 1}),
         false,
         false},
        {"asked to do ECHO: refused", {}, {Negotiation(kDo, kEcho)}, B({255, 252, 1}), false, false},
        {"asked to do an unknown option: refused",
         {},
         {Negotiation(kDo, 99)},
         B({255, 252, 99}),
         false,
         false},
        {"our WILL 44 agreed: no answer to the answer",
         {{true, 44}},
         {Negotiation(kDo, 44)},
         "",
         true,
         false},
        {"our WILL 44 refused: no answer", {{true, 44}}, {Negotiation(kDont, 44)}, "", false, false},
        {"asked to do 44 unasked: agreed", {}, {Negotiation(kDo, 44)}, B({255, 251, 44}), true, false},
        {"44 on, then turned off by the far end: acknowledged",
         {},
         {Negotiation(kDo, 44), Negotiation(kDont, 44)},
         B({255, 251, 44, 255, 252, 44}),
         false,
         false},
        {"DONT for what is off: nothing",
         {},
         {Negotiation(kDont, 44), Negotiation(kWont, 0)},
         "",
         false,
         false},
        {"our DO BINARY crossed with its WILL BINARY: no loop",
         {{false, 0}},
         {Negotiation(kWill, kBinary)},
         "",
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options({kBinary, kSuppressGoAhead, kComPortOption},
                        {kBinary, kSuppressGoAhead, kComPortOption});
        std::string asked;
        for (const auto& [local, option] : c.asks) {
            if (local)
                options.askLocal(static_cast<std::uint8_t>(option), asked);
            else
                options.askRemote(static_cast<std::uint8_t>(option), asked);
        }
        std::string answer;
        for (const Command& command : c.received)
            options.received(command.verb, command.option, answer);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(options.local(44), c.local44);
        EXPECT_EQ(options.remote(kBinary), c.remote0);
    }
}

TEST(TelnetOptionsTest, AskingTwiceSendsOneRequest) {
    Options options({kComPortOption}, {kBinary});
    std::string out;
    options.askLocal(kComPortOption, out);
    options.askLocal(kComPortOption, out);
    options.askRemote(kBinary, out);
    options.askRemote(kBinary, out);
    options.askLocal(kEcho, out);  // not one this end does: never asked
    EXPECT_EQ(out, B({255, 251, 44, 255, 253, 0}));
}

}  // namespace
}  // namespace quelt::telnet
