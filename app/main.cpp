// The program: a sub-command runs with no window; anything else opens the window, which is a
// program of its own (launcher/window_launch.h). This one links no display library.

#include <QtGlobal>
#include <string>
#include <vector>

#include "app/sub_command_runs.h"
#include "cli/last_catch.h"
#include "cli/standard_streams.h"
#include "cli/sub_commands.h"
#include "launcher/window_launch.h"
#include "session/stop_signals.h"

int main(int argc, char* argv[]) {
    using namespace quelt;
    HoldClosedStandardStreams();
    // Before any thread exists, so that every thread leaves the stop signals to the event loop.
    // The mask is kept across the start of the window's program: a signal that arrives meanwhile
    // waits for its event loop.
    StopSignals::BlockInProcess();
    // The toolkit's own event loop rather than GLib's: GLib rounds every timer wait up to a whole
    // millisecond, so a 1 ms tick came every 1.1 ms and a 0.001 s interval sent a tenth fewer
    // streams than asked. A user's own setting is kept.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");

    const std::vector<std::string> args(argv, argv + argc);
    if (const SubCommand* sub = FindSubCommand(args)) {
        std::vector<std::string> subArgs{args.front()};
        subArgs.insert(subArgs.end(), args.begin() + 2, args.end());
        return RunWithLastCatch("quelt " + std::string(sub->name),
                                [&] { return RunSubCommand(*sub, subArgs); });
    }
    return RunWithLastCatch("quelt", [&] { return LaunchWindow(args); });
}
