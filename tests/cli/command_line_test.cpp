// COM numbers to devices, and the command line that changes them.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace quelt {
namespace {

using Action = CommandLine::Action;

TEST(ComMap, DefaultsAreTheFirstFourSerialPorts) {
    const ComMap map;
    EXPECT_EQ(map.deviceOf(1), "/dev/ttyS0");
    EXPECT_EQ(map.deviceOf(4), "/dev/ttyS3");
    EXPECT_EQ(map.deviceOf(0), "");
    EXPECT_EQ(map.deviceOf(5), "");
    EXPECT_EQ(map.deviceOf(-1), "");
}

struct Case {
    std::vector<std::string> args;  // without argv[0]
    Action action;
    std::array<std::string, 4> devices;
    std::vector<std::string> rest;
    std::string errorHas;  // part of the error message, for Action::Error
};

const std::array<std::string, 4> kDefault{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
constexpr std::array<std::string_view, 3> kSubCommands{"send", "receive", "scale"};

TEST(ParseCommandLine, Table) {
    const std::vector<Case> cases = {
        {{}, Action::Run, kDefault, {}, ""},
        {{"--com1", "/tmp/com1"},
         Action::Run,
         {"/tmp/com1", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"},
         {},
         ""},
        {{"--com4=/dev/ttyUSB0", "--com2", "/dev/serial/by-id/usb-x"},
         Action::Run,
         {"/dev/ttyS0", "/dev/serial/by-id/usb-x", "/dev/ttyS2", "/dev/ttyUSB0"},
         {},
         ""},
        {{"--com3", "/a", "--com3", "/b"},
         Action::Run,
         {"/dev/ttyS0", "/dev/ttyS1", "/b", "/dev/ttyS3"},
         {},
         ""},
        {{"--help"}, Action::Help, kDefault, {}, ""},
        {{"-h"}, Action::Help, kDefault, {}, ""},
        {{"--version"}, Action::Version, kDefault, {}, ""},
        {{"--version", "--help"}, Action::Help, kDefault, {}, ""},
        {{"-V"}, Action::Version, kDefault, {}, ""},
        {{"-hV"}, Action::Help, kDefault, {}, ""},
        {{"--com1", "/x", "--"}, Action::Run, {"/x", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}, {}, ""},
        {{"--com1=-odd"}, Action::Run, {"-odd", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}, {}, ""},
        {{"--com"}, Action::Error, kDefault, {}, "unknown option --com: COM numbers are 1 to 4"},
        {{"--vers"}, Action::Error, kDefault, {}, "unknown option --vers (did you mean --version?)"},
        {{"--help=x"}, Action::Error, kDefault, {}, "--help takes no value"},
        {{"-reverse"}, Action::Error, kDefault, {}, "unknown option -reverse"},
        {{"-platform", "offscreen", "--com1", "/x", "-style=fusion"},
         Action::Run,
         {"/x", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"},
         {"-platform", "offscreen", "-style=fusion"},
         ""},
        {{"--display", ":1"}, Action::Run, kDefault, {"--display", ":1"}, ""},
        // A value of --comN is a path, whatever its name.
        {{"--com1", "send"}, Action::Run, {"send", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}, {}, ""},
        {{"--com2", "bogus"}, Action::Run, {"/dev/ttyS0", "bogus", "/dev/ttyS2", "/dev/ttyS3"}, {}, ""},
        {{"--com5", "/x"}, Action::Error, kDefault, {}, "--com5"},
        {{"--com0=/x"}, Action::Error, kDefault, {}, "--com0"},
        {{"--com12", "/x"}, Action::Error, kDefault, {}, "1 to 4"},
        {{"--com1"}, Action::Error, kDefault, {}, "--com1 needs a device path"},
        {{"--com1="}, Action::Error, kDefault, {}, "--com1 needs a device path"},
        {{"--com1", "--com2", "/x"}, Action::Error, kDefault, {}, "--com1 needs a device path"},
        {{"--bogus"}, Action::Error, kDefault, {}, "unknown option --bogus"},
        {{"-x"}, Action::Error, kDefault, {}, "unknown option -x"},
        {{"--help", "--bogus"}, Action::Error, kDefault, {}, "--bogus"},
        {{"-platform"}, Action::Error, kDefault, {}, "-platform needs a value"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"quelt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& a : c.args)
            shown += a + ' ';
        const CommandLine parsed = ParseCommandLine(args, kSubCommands);
        EXPECT_EQ(parsed.action, c.action) << shown;
        if (c.action == Action::Error) {
            EXPECT_NE(parsed.error.find(c.errorHas), std::string::npos) << shown << "-> " << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.error, "") << shown;
        EXPECT_EQ(parsed.map.devices, c.devices) << shown;
        EXPECT_EQ(parsed.rest, c.rest) << shown;
    }
}

// The window takes no words: each one is an error that says what was meant, or at least what the
// sub-commands are. The whole message is checked, so a wrong guess shows.
TEST(ParseCommandLine, StrayWords) {
    const std::string known = "the sub-commands are send, receive and scale";
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"bogus"}, "unknown sub-command \"bogus\"; " + known},
        {{"recieve", "--port", "X"}, "unknown sub-command \"recieve\" (did you mean \"receive\"?); " + known},
        {{"sned"}, "unknown sub-command \"sned\" (did you mean \"send\"?); " + known},
        {{"Scale"}, "unknown sub-command \"Scale\" (did you mean \"scale\"?); " + known},
        {{"rec"}, "unknown sub-command \"rec\" (did you mean \"receive\"?); " + known},
        {{"sclae"}, "unknown sub-command \"sclae\" (did you mean \"scale\"?); " + known},
        {{"x"}, "unknown sub-command \"x\"; " + known},
        {{"--com1", "/tmp/x", "send", "--count", "3"},
         "the sub-command send comes first: quelt send [options]"},
        {{"--com1", "/tmp/x", "recieve"},
         "unknown sub-command \"recieve\" (did you mean \"receive\"?); " + known},
        {{"/dev/ttyUSB0"},
         "\"/dev/ttyUSB0\" is no sub-command; for the device as COM 1: quelt --com1 /dev/ttyUSB0; " + known},
        {{"./send"}, "\"./send\" is no sub-command; for the device as COM 1: quelt --com1 ./send; " + known},
        {{"-platform", "offscreen", "file.txt"}, "unknown sub-command \"file.txt\"; " + known},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"quelt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine parsed = ParseCommandLine(args, kSubCommands);
        EXPECT_EQ(parsed.action, Action::Error) << c.args.front();
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ParseCommandLine, AWordThatNamesAFileIsTakenForADevice) {
    const std::string name = ::testing::TempDir() + "/" + "ttyACM7";
    std::FILE* made = std::fopen(name.c_str(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    // Named without a slash, as it would be from its own directory.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(::testing::TempDir());
    const CommandLine parsed = ParseCommandLine({"quelt", "ttyACM7"}, kSubCommands);
    const CommandLine missing = ParseCommandLine({"quelt", "ttyACM8"}, kSubCommands);
    std::filesystem::current_path(cwd);
    std::remove(name.c_str());
    const std::string known = "the sub-commands are send, receive and scale";
    EXPECT_EQ(parsed.error,
              "\"ttyACM7\" is no sub-command; for the device as COM 1: quelt --com1 ttyACM7; " + known);
    EXPECT_EQ(missing.error, "unknown sub-command \"ttyACM8\"; " + known);
}

TEST(UsageText, NamesTheOptionsAndTheDefaults) {
    const std::string usage = UsageText();
    for (const char* part : {"--com1", "--com4", "--help", "--version", "/dev/ttyS0", "/dev/ttyS3", "socat"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace quelt

namespace quelt {
namespace {

TEST(ParseCommandLine, VirtualPorts) {
    const CommandLine line = ParseCommandLine(
        {"quelt", "--com1", "virtual", "--com2=virtual:/tmp/scale", "--com3", "./virtual"}, kSubCommands);
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
    EXPECT_EQ(line.virtualLinks[0], std::optional<std::string>(""));
    EXPECT_EQ(line.virtualLinks[1], std::optional<std::string>("/tmp/scale"));
    EXPECT_FALSE(line.virtualLinks[2]) << "a device that happens to be called virtual";
    EXPECT_EQ(line.map.devices[2], "./virtual");
    EXPECT_FALSE(line.virtualLinks[3]);
    // The last word on a COM number wins, either way.
    const CommandLine again =
        ParseCommandLine({"quelt", "--com1", "virtual", "--com1", "/dev/ttyUSB0"}, kSubCommands);
    EXPECT_FALSE(again.virtualLinks[0]);
    EXPECT_EQ(again.map.devices[0], "/dev/ttyUSB0");
}

TEST(ParseCommandLine, NetworkLines) {
    const CommandLine line =
        ParseCommandLine({"quelt", "--com1", "socket://10.0.0.5:4001", "--com2=listen:4001", "--com3",
                          "rfc2217://[::1]:2217", "--com4", "tcp:h:1", "--com4", "virtual"},
                         kSubCommands);
    ASSERT_EQ(line.action, CommandLine::Action::Run) << line.error;
    EXPECT_EQ(line.netDevices[0], std::optional<std::string>("socket://10.0.0.5:4001"));
    EXPECT_EQ(line.netDevices[1], std::optional<std::string>("listen:4001"));
    EXPECT_EQ(line.netDevices[2], std::optional<std::string>("rfc2217://[::1]:2217"));
    EXPECT_FALSE(line.netDevices[3]) << "the last word on a COM number wins";
    EXPECT_EQ(line.virtualLinks[3], std::optional<std::string>(""));
    const CommandLine path =
        ParseCommandLine({"quelt", "--com2", "tcp:h:1", "--com2", "./tcp:h:1"}, kSubCommands);
    EXPECT_FALSE(path.netDevices[1]);
    EXPECT_EQ(path.map.devices[1], "./tcp:h:1");
    const CommandLine wrong = ParseCommandLine({"quelt", "--com2", "listen:[::1]"}, kSubCommands);
    EXPECT_EQ(wrong.error, "--com2: \"listen:[::1]\" has no port: write listen:[ADDR:]PORT");
}

}  // namespace
}  // namespace quelt
