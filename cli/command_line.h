#pragma once
// The program's command line: which device each COM number names, --help and --version; what is
// left goes to the toolkit.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "serial/com_map.h"

namespace quelt {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ComMap map;
    // Set for COM n given as "virtual" or "virtual:LINK": the program's own pty pair, with the link
    // (empty when none).
    std::array<std::optional<std::string>, 4> virtualLinks;
    // Set for COM n given as a network address (tcp:, socket://, rfc2217://, listen:), as written.
    std::array<std::optional<std::string>, 4> netDevices;
    std::string error;              // for Action::Error: what was wrong, for the user
    std::vector<std::string> rest;  // arguments left for the toolkit
};

// The window's options, one row each; the toolkit's own (-platform, -display, -style ...) among them.
OptionTable WindowOptionTable();

// Reads --com1 PATH ... --com4 PATH (also --comN=PATH; PATH "virtual" or "virtual:LINK" names a
// virtual port, tcp:, socket://, rfc2217:// and listen: the network line), -h/--help, -V/--version
// with cli/option_parser.h. Other options are an error, but for the toolkit's own, which pass
// through with their values as written; argv[0] is skipped. A word that is no option's value is an
// error too: the window takes no words, so it is a mistyped sub-command (the message names
// `subCommands`, and the nearest one for a near miss), a sub-command that does not come first, or
// a device that wants --comN.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::span<const std::string_view> subCommands);
std::string UsageText();

}  // namespace quelt
