// The window's program, which `quelt` runs in its place when no sub-command is given; run by
// itself it behaves as `quelt` with the same arguments but for the sub-commands.

#include <QtGlobal>
#include <string>
#include <vector>

#include "cli/last_catch.h"
#include "cli/standard_streams.h"
#include "launcher/window_command.h"
#include "session/stop_signals.h"

int main(int argc, char* argv[]) {
    using namespace quelt;
    HoldClosedStandardStreams();
    StopSignals::BlockInProcess();  // before any thread exists (app/main.cpp)
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // The window repaints a little at a time, the clock once a second while nothing arrives: a
    // shared-memory image costs a round trip to the X server and a wake of the connection's thread
    // for each, a plain image one write (a quarter of what an idle window costs, bench/e2e).
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    const std::vector<std::string> args(argv, argv + argc);
    return RunWithLastCatch("quelt", [&] { return RunWindow(args); });
}
