// Both ends of RFC 2217 as bytes, each against the exchange the RFC gives: what a client sends and
// when, what a server answers to every command, values that hold an IAC, commands cut between
// reads, and the words for settings that differ.

#include "net/com_port_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>

namespace quelt {
namespace {

using Event = ComPortSession::Event;
using Role = ComPortSession::Role;

std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// IAC SB COM-PORT-OPTION <bytes> IAC SE, the bytes written as they go on the wire (IAC doubled).
std::string Sb(std::initializer_list<int> wireBytes) {
    return B({255, 250, 44}) + B(wireBytes) + B({255, 240});
}

LineSettings Line(const char* text) {
    return *ParseSettings(text);
}

ComPortSession::Result Feed(ComPortSession& session, std::string_view bytes) {
    ComPortSession::Result r;
    session.receive(bytes, r);
    return r;
}

bool Has(const ComPortSession::Result& r, Event e) {
    return std::find(r.events.begin(), r.events.end(), e) != r.events.end();
}

// The three-byte negotiations in `wire`, which must hold nothing else.
std::multiset<std::string> Negotiations(const std::string& wire) {
    std::multiset<std::string> found;
    EXPECT_EQ(wire.size() % 3, 0u) << "only IAC verb option triples";
    for (std::size_t i = 0; i + 3 <= wire.size(); i += 3) {
        EXPECT_EQ(static_cast<unsigned char>(wire[i]), 255u);
        found.insert(wire.substr(i, 3));
    }
    return found;
}

TEST(ComPortClientTest, OffersTheOptionAndSendsTheSettingsOnlyOnceTheServerAgrees) {
    ComPortSession client(Role::Client, Line("9600,E,7,1"));
    // WILL COM-PORT-OPTION, and BINARY and SUPPRESS-GO-AHEAD both ways, in any order.
    EXPECT_EQ(Negotiations(client.greeting()),
              (std::multiset<std::string>{B({255, 251, 44}), B({255, 251, 0}), B({255, 253, 0}),
                                          B({255, 251, 3}), B({255, 253, 3})}));
    std::string early;
    client.setLine(Line("9600,E,7,1"), early);
    EXPECT_EQ(early, "") << "no COM-PORT-OPTION command before the server's DO";

    const auto agreed = Feed(client, B({255, 253, 44}));
    EXPECT_TRUE(Has(agreed, Event::ComPortOn));
    // SET-BAUDRATE 9600 as four bytes in network order, SET-DATASIZE 7, SET-PARITY EVEN (3),
    // SET-STOPSIZE 1: in the order the RFC recommends.
    EXPECT_EQ(agreed.reply, Sb({1, 0, 0, 0x25, 0x80}) + Sb({2, 7}) + Sb({3, 3}) + Sb({4, 1}));

    std::string changed;
    client.setLine(Line("65535,O,8,1"), changed);
    EXPECT_EQ(changed, Sb({1, 0, 0, 255, 255, 255, 255}) + Sb({2, 8}) + Sb({3, 2}) + Sb({4, 1}))
        << "a baud byte of 255 is doubled inside the subnegotiation";
}

TEST(ComPortClientTest, TheServersAcknowledgementsSayWhatItSet) {
    ComPortSession client(Role::Client, Line("9600,N,8,1"));
    client.greeting();
    Feed(client, B({255, 253, 44}));
    EXPECT_EQ(client.farEnd(), LineView{});

    // The server runs 19200 instead, and says so; the rest as asked. Cut into single bytes.
    const std::string acks = Sb({101, 0, 0, 0x4B, 0x00}) + Sb({102, 8}) + Sb({103, 1}) + Sb({104, 1});
    ComPortSession::Result r;
    for (const char c : acks)
        client.receive(std::string_view(&c, 1), r);
    EXPECT_TRUE(Has(r, Event::FarEndSet));
    EXPECT_EQ(r.data, "");
    EXPECT_EQ(client.farEnd(), (LineView{19200, 'N', 8, StopBits::One}));
    EXPECT_EQ(LineMismatch(client.farEnd(), Line("9600,N,8,1")),
              "far end set 19200,N,8,1; this port runs 9600,N,8,1");

    // The same acknowledgements again change nothing.
    EXPECT_FALSE(Has(Feed(client, acks), Event::FarEndSet));
}

TEST(ComPortClientTest, AServerThatRefusesTheOptionGetsNoCommands) {
    ComPortSession client(Role::Client, Line("1200,N,8,1"));
    client.greeting();
    const auto refused = Feed(client, B({255, 254, 44}));
    EXPECT_TRUE(Has(refused, Event::ComPortRefused));
    EXPECT_EQ(refused.reply, "");
    std::string out;
    client.setLine(Line("2400,N,8,1"), out);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(client.comPortOn());
}

TEST(ComPortClientTest, AnswersTheServersSignatureRequestAndItsFlowControl) {
    ComPortSession client(Role::Client, Line("1200,N,8,1"));
    const auto asked = Feed(client, Sb({100}));
    EXPECT_EQ(asked.reply, B({255, 250, 44, 0}) + "QUELT Data Software" + B({255, 240}));
    EXPECT_TRUE(Has(Feed(client, Sb({108})), Event::Suspend));
    EXPECT_TRUE(client.suspended());
    EXPECT_TRUE(Has(Feed(client, Sb({109})), Event::Resume));
    EXPECT_FALSE(client.suspended());
}

TEST(ComPortServerTest, AnswersEveryCommandWithTheValueInUse) {
    struct Case {
        const char* what;
        std::string before;  // commands sent first, their answers not checked
        std::string command;
        std::string answer;
        LineView farEnd;
    };
    const LineView none;
    const Case cases[] = {
        {"SET-BAUDRATE 9600", "", Sb({1, 0, 0, 0x25, 0x80}), Sb({101, 0, 0, 0x25, 0x80}), {9600, {}, {}, {}}},
        {"SET-BAUDRATE 0 asks: this port's rate", "", Sb({1, 0, 0, 0, 0}), Sb({101, 0, 0, 0x04, 0xB0}), none},
        {"asked after a set: the rate set",
         Sb({1, 0, 0, 0x25, 0x80}),
         Sb({1, 0, 0, 0, 0}),
         Sb({101, 0, 0, 0x25, 0x80}),
         {9600, {}, {}, {}}},
        {"SET-BAUDRATE 65535, IAC doubled both ways",
         "",
         Sb({1, 0, 0, 255, 255, 255, 255}),
         Sb({101, 0, 0, 255, 255, 255, 255}),
         {65535, {}, {}, {}}},
        {"SET-DATASIZE 7", "", Sb({2, 7}), Sb({102, 7}), {{}, {}, 7, {}}},
        {"SET-DATASIZE 0 asks", "", Sb({2, 0}), Sb({102, 8}), none},
        {"SET-DATASIZE 9 is no size: the one in use", "", Sb({2, 9}), Sb({102, 8}), none},
        {"SET-PARITY EVEN", "", Sb({3, 3}), Sb({103, 3}), {{}, 'E', {}, {}}},
        {"SET-PARITY MARK", "", Sb({3, 4}), Sb({103, 4}), {{}, 'M', {}, {}}},
        {"SET-PARITY 0 asks", "", Sb({3, 0}), Sb({103, 1}), none},
        {"SET-STOPSIZE 2", "", Sb({4, 2}), Sb({104, 2}), {{}, {}, {}, StopBits::Two}},
        {"SET-STOPSIZE 1.5", "", Sb({4, 3}), Sb({104, 3}), {{}, {}, {}, StopBits::OneAndHalf}},
        {"SET-CONTROL asks the flow control: none", "", Sb({5, 0}), Sb({105, 1}), none},
        {"SET-CONTROL no flow control", "", Sb({5, 1}), Sb({105, 1}), none},
        {"SET-CONTROL XON/XOFF: none is in use", "", Sb({5, 2}), Sb({105, 1}), none},
        {"SET-CONTROL hardware flow control: lines always on", "", Sb({5, 3}), Sb({105, 3}), none},
        {"SET-CONTROL asks DTR: on", "", Sb({5, 7}), Sb({105, 8}), none},
        {"SET-CONTROL DTR off, then asked", Sb({5, 9}), Sb({5, 7}), Sb({105, 9}), none},
        {"SET-CONTROL RTS off, then asked", Sb({5, 12}), Sb({5, 10}), Sb({105, 12}), none},
        {"SET-CONTROL BREAK on", "", Sb({5, 5}), Sb({105, 5}), none},
        {"SET-CONTROL asks inbound flow control: none", "", Sb({5, 13}), Sb({105, 14}), none},
        {"NOTIFY-MODEMSTATE polled: CD, DSR, CTS", "", Sb({7}), Sb({107, 0xB0}), none},
        {"modem state under a mask of CTS only", Sb({11, 0x10}), Sb({7}), Sb({107, 0x10}), none},
        {"NOTIFY-LINESTATE polled under the default mask of nothing", "", Sb({6}), Sb({106, 0}), none},
        {"SET-LINESTATE-MASK", "", Sb({10, 0x60}), Sb({110, 0x60}), none},
        {"SET-MODEMSTATE-MASK", "", Sb({11, 0x30}), Sb({111, 0x30}), none},
        {"PURGE-DATA both", "", Sb({12, 3}), Sb({112, 3}), none},
        {"SIGNATURE asked", "", Sb({0}), B({255, 250, 44, 100}) + "QUELT Data Software" + B({255, 240}),
         none},
        {"SIGNATURE given: nothing to answer", "", Sb({0, 'h', 'o', 's', 't'}), "", none},
        {"an unknown command: nothing", "", Sb({99, 1}), "", none},
        {"another option's subnegotiation: nothing", "", B({255, 250, 24, 1, 255, 240}), "", none},
        {"SET-BAUDRATE cut short: nothing", "", Sb({1, 0, 0}), "", none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPortSession server(Role::Server, Line("1200,N,8,1"));
        server.greeting();
        Feed(server, c.before);
        const auto r = Feed(server, c.command);
        EXPECT_EQ(r.reply, c.answer);
        EXPECT_EQ(server.farEnd(), c.farEnd);
        EXPECT_EQ(Has(r, Event::FarEndSet), c.farEnd != LineView{} && c.before.empty());
    }
}

TEST(ComPortServerTest, AgreesToTheClientsOfferAndCarriesDataWithIacUndoubled) {
    ComPortSession server(Role::Server, Line("1200,N,8,1"));
    // A client that offers before the server's greeting reaches it: every offer is agreed once.
    const auto offers = Feed(server, B({255, 251, 44, 255, 251, 0, 255, 253, 0, 255, 253, 1}));
    EXPECT_EQ(offers.reply, B({255, 253, 44, 255, 253, 0, 255, 251, 0, 255, 252, 1}));
    EXPECT_TRUE(server.comPortOn());
    // The greeting after that asks nothing that is on already.
    EXPECT_EQ(Negotiations(server.greeting()),
              (std::multiset<std::string>{B({255, 251, 3}), B({255, 253, 3})}));

    // Data around a command cut between reads.
    ComPortSession::Result r;
    const std::string wire =
        "a" + B({255, 255}) + "b" + Sb({1, 0, 0, 0x25, 0x80}) + B({255, 255, 0, 255, 255});
    for (std::size_t i = 0; i < wire.size(); i += 2)
        server.receive(std::string_view(wire).substr(i, 2), r);
    EXPECT_EQ(r.data, "a" + B({255}) + "b" + B({255, 0, 255}));
    EXPECT_EQ(r.reply, Sb({101, 0, 0, 0x25, 0x80}));
    EXPECT_EQ(LineMismatch(server.farEnd(), Line("1200,N,8,1")),
              "far end set 9600,N,8,1; this port runs 1200,N,8,1");

    EXPECT_TRUE(Has(Feed(server, Sb({8})), Event::Suspend));
    EXPECT_TRUE(server.suspended());
    EXPECT_TRUE(Has(Feed(server, Sb({9})), Event::Resume));
    EXPECT_FALSE(server.suspended());
}

TEST(LineMismatchTest, NamesTheFieldsTheFarEndGaveAndOursForTheRest) {
    struct Case {
        LineView far;
        const char* ours;
        const char* text;  // nullptr: no mismatch
    };
    const Case cases[] = {
        {{}, "1200,N,8,1", nullptr},
        {{1200, 'N', 8, StopBits::One}, "1200,N,8,1", nullptr},
        {{9600, {}, {}, {}}, "1200,E,7,1", "far end set 9600,E,7,1; this port runs 1200,E,7,1"},
        {{{}, 'O', {}, {}}, "1200,N,8,1", "far end set 1200,O,8,1; this port runs 1200,N,8,1"},
        {{{}, {}, 5, {}}, "1200,N,8,1", "far end set 1200,N,5,1; this port runs 1200,N,8,1"},
        {{{}, 'S', 7, StopBits::Two}, "1200,N,7,1", "far end set 1200,S,7,2; this port runs 1200,N,7,1"},
        {{{}, {}, {}, StopBits::OneAndHalf},
         "300,N,8,1",
         "far end set 300,N,8,1.5; this port runs 300,N,8,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ours);
        const auto text = LineMismatch(c.far, Line(c.ours));
        if (c.text)
            EXPECT_EQ(text, c.text);
        else
            EXPECT_FALSE(text.has_value()) << *text;
    }
}

}  // namespace
}  // namespace quelt
