#include "reader/read_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/identify_run.h"
#include "scale/protocol_registry.h"

namespace quelt {
namespace {

ReadCommand Parse(std::vector<std::string> args) {
    return ParseReadOptions(args);
}

std::string Name(scale::Protocol p) {
    return std::string(scale::ProtocolName(p));
}

// The line and the poll follow the protocol's row unless the user says otherwise.
TEST(ReadOptions, TheLineAndThePollAreTheProtocolsUnlessGiven) {
    struct Case {
        std::vector<std::string> args;
        std::string settings;
        std::int64_t pollMs;
    };
    const std::vector<Case> cases{
        {{"--protocol", Name(scale::Protocol::kSma), "--virtual"}, "9600,N,8,1", 200},
        {{"--protocol", Name(scale::Protocol::kToledo8217), "--virtual"}, "9600,E,7,1", 200},
        {{"--protocol", Name(scale::Protocol::kToledo), "--virtual"}, "9600,E,7,1", 0},
        {{"--protocol", Name(scale::Protocol::kToledo), "--virtual", "--poll", "0.5"}, "9600,E,7,1", 500},
        {{"--protocol", Name(scale::Protocol::kSics), "--virtual", "--poll", "0", "-b", "19200", "-p", "O",
          "-d", "7"},
         "19200,O,7,1",
         0},
        {{"--layout", "sb400", "--port", "/dev/ttyUSB0"}, "1200,N,8,1", 0},
    };
    for (const Case& c : cases) {
        const ReadCommand command = Parse(c.args);
        ASSERT_EQ(command.action, ReadCommand::Action::Run) << command.error;
        EXPECT_EQ(ReadLineSettings(command.options), c.settings);
        EXPECT_EQ(PollMsOf(command.options), c.pollMs);
    }
}

TEST(ReadOptions, EveryValueIsReadAsGiven) {
    const ReadCommand command = Parse({"--layout", "cardinal738", "--listen", "4001", "--rfc2217", "--format",
                                       "csv", "--raw", "--idle", "2.5", "--verbose"});
    ASSERT_EQ(command.action, ReadCommand::Action::Run) << command.error;
    const ReadOptions& o = command.options;
    EXPECT_EQ(o.layout, std::optional<std::int16_t>(4));
    EXPECT_EQ(ReadLineDevice(o), "listen:4001");
    EXPECT_TRUE(o.rfc2217 && o.raw && o.verbose);
    EXPECT_EQ(o.format, ReadingFormat::kCsv);
    EXPECT_EQ(o.idleMs, std::optional<std::int64_t>(2500));
}

TEST(ReadOptions, RefusalsSayWhatIsWrong) {
    const std::string sics = Name(scale::Protocol::kSics);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"--virtual"}, "--protocol NAME, --layout NAME or --identify is needed"},
        {{"--protocol", sics}, "--port PATH, --virtual, --listen [ADDR:]PORT or --replay FILE is required"},
        {{"--protocol", sics, "--virtual", "--replay", "x"},
         "--virtual and --replay: give one of them, not both"},
        {{"--layout", "custom", "--virtual"},
         "--layout: basic, toledo, sma, iq355, cardinal738, sb200 or sb400, "
         "not \"custom\""},
        {{"--protocol", sics, "--virtual", "--poll", "-1"},
         "--poll: seconds from 0.001 to 3600, or 0 to only "
         "listen, not \"-1\""},
        {{"--protocol", sics, "--virtual", "--format", "xml"}, "--format: text, csv or jsonl, not \"xml\""},
        {{"--layout", "basic", "--virtual", "--control"},
         "--layout reads what quelt send streams; a layout has no "
         "requests to send"},
        {{"--identify", "--virtual", "--format", "csv"},
         "--identify and --format: identifying tells what it "
         "found, and sends only weight requests"},
        {{"--protocol", sics, "--port", "listen:4001"},
         "--port listen:4001: to be the server, give --listen "
         "[ADDR:]PORT"},
        {{"--protocol", sics, "--virtual", "--count", "0"},
         "--count: a whole number of readings from 1, not \"0\""},
    };
    for (const auto& [args, message] : cases) {
        const ReadCommand command = Parse(args);
        EXPECT_EQ(command.action, ReadCommand::Action::Error) << message;
        EXPECT_EQ(command.error, message);
    }
}

// On a serial device every usual rate with N,8, E,7 and O,7, the most usual first; where no rate
// can be tried, or the user named the line, that one line alone.
TEST(ReadOptions, IdentifyTriesTheUsualSettingsOnlyOnADevice) {
    ReadOptions options;
    const std::vector<std::string> device = IdentifySettings(options, true);
    ASSERT_EQ(device.size(), 24u);
    EXPECT_EQ(device[0], "9600,N,8,1");
    EXPECT_EQ(device[1], "9600,E,7,1");
    EXPECT_EQ(device[2], "9600,O,7,1");
    EXPECT_EQ(device[3], "19200,N,8,1");
    EXPECT_EQ(device.back(), "115200,O,7,1");
    EXPECT_EQ(IdentifySettings(options, false), std::vector<std::string>{"9600,N,8,1"});
    options.baud = 4800;
    options.parity = 'E';
    EXPECT_EQ(IdentifySettings(options, true), std::vector<std::string>{"4800,E,7,1"});
}

}  // namespace
}  // namespace quelt
