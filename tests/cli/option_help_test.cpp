// The --help texts made from the option tables: wrapping, the two columns, groups, and that every
// help of the program fits a terminal of 80 columns and shows every option of its table.

#include "cli/option_help.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "net/net_address.h"
#include "runs/run_options.h"
#include "simulator/scale_options.h"

namespace quelt {
namespace {

TEST(Wrapped, BreaksAtSpacesWithinTheWidthAndKeepsIndents) {
    const struct {
        std::string text;
        std::size_t indent, startsAt, width;
        std::string wrapped;
    } cases[] = {
        {"", 0, 0, 10, "\n"},
        {"one two three", 0, 0, 20, "one two three\n"},
        {"one two three", 0, 0, 7, "one two\nthree\n"},
        {"one two three", 0, 0, 6, "one\ntwo\nthree\n"},
        // A word longer than the width stands on a line of its own, unbroken.
        {"a /dev/serial/by-id/usb-x b", 0, 0, 8, "a\n/dev/serial/by-id/usb-x\nb\n"},
        // Continuation lines start at the indent; the first goes on where the caller left off.
        {"one two three", 4, 10, 18, "one two\n    three\n"},
        {"one\ntwo", 2, 2, 40, "one\n  two\n"},
        // Leading spaces of a line are kept, and so for the lines it wraps into.
        {"list:\n  aa bb cc", 0, 0, 8, "list:\n  aa bb\n  cc\n"},
        {"x  y", 0, 0, 10, "x y\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Wrapped(c.text, c.indent, c.startsAt, c.width), c.wrapped) << c.text;
}

TEST(OptionsHelp, LabelsHelpAndGroups) {
    constexpr std::array kTable{
        Option{.name = "port",
               .value = OptionValue::Required,
               .valueName = "PATH",
               .help = "the device",
               .heading = "The line:"},
        Option{.name = "virtual", .value = OptionValue::Optional, .valueName = "LINK", .help = "a pair"},
        Option{.name = "baud",
               .letter = 'b',
               .value = OptionValue::Required,
               .valueName = "N",
               .help = "the rate"},
        Option{.name = "hidden", .letter = 'x'},
        Option{.name = "counter",
               .value = OptionValue::Required,
               .valueName = "spaces|zeros",
               .help = "a counter"},
        Option{.name = "verbose", .letter = 'v', .help = "say more", .heading = ""},
        Option{.name = "com1", .help = "COM N", .label = "    --comN PATH"},
    };
    EXPECT_EQ(OptionsHelp(kTable, 20),
              "\n"
              "The line:\n"
              "      --port PATH   the device\n"
              "      --virtual[=LINK]  a pair\n"
              "  -b, --baud N      the rate\n"
              "      --counter spaces|zeros  a counter\n"
              "\n"
              "  -v, --verbose     say more\n"
              "      --comN PATH   COM N\n");
}

// Every line of every --help of the program fits 80 columns, and every option of the table that has
// a help is in it, as its label shows it.
TEST(OptionsHelp, EveryHelpOfTheProgramFitsAndShowsItsTable) {
    const struct {
        std::string name;
        std::string text;
        OptionTable table;
    } helps[] = {
        {"quelt", UsageText(), WindowOptionTable()},
        {"quelt send", RunUsageText(RunKind::Send), RunOptionTable(RunKind::Send)},
        {"quelt receive", RunUsageText(RunKind::Receive), RunOptionTable(RunKind::Receive)},
        {"quelt scale", ScaleUsageText(), ScaleOptionTable()},
    };
    for (const auto& help : helps) {
        std::istringstream lines(help.text);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_LE(line.size(), kHelpWidth) << help.name << ": " << line;
        for (const Option& option : help.table) {
            if (!option.help.empty()) {
                EXPECT_NE(help.text.find("\n  " + OptionLabel(option) + "  "), std::string::npos)
                    << help.name << ": " << option.name;
            }
        }
    }
}

// Every option that takes a network line names each of its forms in its help, so a new row of the
// transports' table is not left out of a help text, and offers each prefix to the completion.
TEST(OptionsHelp, EveryOptionOfTheNetworkLineNamesEachOfItsTransports) {
    const struct {
        std::string name;
        OptionTable table;
        std::string option;
        bool servers;  // a COM number of the window may be a server as well
    } lines[] = {
        {"quelt", WindowOptionTable(), "com1", true},
        {"quelt send", RunOptionTable(RunKind::Send), "port", false},
        {"quelt receive", RunOptionTable(RunKind::Receive), "port", false},
        {"quelt scale", ScaleOptionTable(), "port", false},
    };
    for (const auto& line : lines) {
        const Option* option = FindOption(line.table, line.option);
        ASSERT_NE(option, nullptr) << line.name << " --" << line.option;
        for (const NetTransport& transport : kNetTransports) {
            if (transport.scheme == NetAddress::Scheme::Listen && !line.servers)
                continue;
            EXPECT_NE(option->help.find(transport.shape), std::string_view::npos)
                << line.name << " --" << line.option << " does not name " << transport.shape;
        }
    }
    const auto offers = [](OptionTable table, std::string_view name) {
        const std::span<const std::string_view> p = FindOption(table, name)->prefixes;
        return std::vector<std::string_view>(p.begin(), p.end());
    };
    EXPECT_EQ(offers(WindowOptionTable(), "com2"),
              std::vector<std::string_view>(kNetPrefixes.begin(), kNetPrefixes.end()));
    EXPECT_EQ(offers(RunOptionTable(RunKind::Send), "port"),
              std::vector<std::string_view>(kNetClientPrefixes.begin(), kNetClientPrefixes.end()));
}

}  // namespace
}  // namespace quelt
