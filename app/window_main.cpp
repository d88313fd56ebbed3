// The window's program, which `quelt` runs in its place when no sub-command is given; run by
// itself it behaves as `quelt` with the same arguments but for the sub-commands.

#include <QtGlobal>
#include <string>
#include <vector>

#include "app/last_catch.h"
#include "app/standard_streams.h"
#include "app/stop_signals.h"
#include "app/window_command.h"

int main(int argc, char* argv[]) {
    using namespace quelt;
    HoldClosedStandardStreams();
    StopSignals::BlockInProcess();  // before any thread exists (app/main.cpp)
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    const std::vector<std::string> args(argv, argv + argc);
    return RunWithLastCatch("quelt", [&] { return RunWindow(args); });
}
