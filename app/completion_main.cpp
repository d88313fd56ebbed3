// Writes the bash completion script of `quelt`, made from its option tables, to the file named
// by the argument; run when the program is built.

#include <cstdio>
#include <exception>
#include <fstream>
#include <vector>

#include "app/sub_command_runs.h"
#include "cli/bash_completion.h"
#include "cli/command_line.h"
#include "cli/sub_commands.h"

int main(int argc, char* argv[]) {
    using namespace quelt;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    try {
        std::vector<CompletedCommand> commands{{"", WindowOptionTable()}};
        for (const SubCommand& sub : SubCommands())
            commands.push_back({sub.name, SubCommandOptions(sub)});
        const std::string script = BashCompletion(commands);
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out << script;
        out.close();
        if (!out) {
            std::perror(argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
