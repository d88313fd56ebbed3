// The program: a sub-command runs with no window; anything else opens the window.

#include <string>
#include <vector>

#include "app/stop_signals.h"
#include "app/sub_commands.h"
#include "app/window_command.h"

int main(int argc, char* argv[]) {
    using namespace quelt;
    // Before any thread exists, so that every thread leaves the stop signals to the event loop.
    StopSignals::BlockInProcess();

    const std::vector<std::string> args(argv, argv + argc);
    if (const SubCommand* sub = FindSubCommand(args)) {
        std::vector<std::string> subArgs{args.front()};
        subArgs.insert(subArgs.end(), args.begin() + 2, args.end());
        return sub->run(subArgs);
    }
    return RunWindow(args);
}
