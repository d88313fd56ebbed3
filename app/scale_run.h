#pragma once
// "quelt scale": a weighing scale with no window, on a device or a virtual port.

namespace quelt {

// argv[1] is "scale". Returns the exit status: 0 at the script's end or a stop signal, 1 when the
// line cannot be opened or is lost, 2 for a wrong command line or script.
int ScaleMain(int argc, char** argv);

}  // namespace quelt
