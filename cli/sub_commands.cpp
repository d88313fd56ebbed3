#include "cli/sub_commands.h"

#include <algorithm>
#include <array>

namespace quelt {

namespace {

constexpr std::array<SubCommand, 5> kSubCommands{{
    {SubCommandId::Send, "send",
     "quelt send (--port PATH | --virtual[=LINK] | --listen [ADDR:]PORT)\n"
     "             [options]",
     "sends weight streams"},
    {SubCommandId::Receive, "receive",
     "quelt receive (--port PATH | --virtual[=LINK] | --listen [ADDR:]PORT)\n"
     "                [options]",
     "shows and logs what arrives"},
    {SubCommandId::Scale, "scale",
     "quelt scale --protocol P (--port DEVICE | --virtual | --listen PORT) [options]",
     "a scale that answers a host's commands"},
    {SubCommandId::Fleet, "fleet", "quelt fleet [--control] FILE",
     "many scales in one process, one a line of FILE"},
    {SubCommandId::Read, "read",
     "quelt read (--protocol P | --layout L | --identify) (--port DEVICE | --virtual\n"
     "             | --listen PORT | --replay FILE) [options]",
     "reads an indicator: its frames decoded, one line a reading"},
}};

}  // namespace

std::span<const SubCommand> SubCommands() {
    return kSubCommands;
}

const SubCommand* FindSubCommand(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return nullptr;
    const auto* found = std::find_if(kSubCommands.begin(), kSubCommands.end(),
                                     [&](const SubCommand& c) { return c.name == args[1]; });
    return found == kSubCommands.end() ? nullptr : found;
}

std::string SubCommandNames() {
    std::string names;
    for (const SubCommand& c : kSubCommands) {
        if (!names.empty())
            names += '|';
        names += c.name;
    }
    return names;
}

std::string SubCommandsHelp() {
    std::string text = "\nWith no window and no display (each has its own --help):\n";
    for (const SubCommand& c : kSubCommands)
        text += "  " + std::string(c.synopsis) + "\n      " + std::string(c.summary) + "\n";
    return text;
}

CommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    std::vector<std::string_view> names;
    for (const SubCommand& sub : kSubCommands)
        names.push_back(sub.name);
    return ParseCommandLine(args, names);
}

}  // namespace quelt
