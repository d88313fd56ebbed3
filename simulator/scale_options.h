#pragma once
// The command line of "quelt scale": which protocol, which line, how the indicator is set up, what
// drives its weight. Read into plain values, checked as a whole, and turned into the engine's
// configuration and the port's settings text; nothing here opens anything.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "scale/engine.h"
#include "session/scale_setup.h"

namespace quelt {

// The indicator's setup (protocol, mode, rate, indicator, unit case, weight, seed) as the scale
// window has it, and the line and the run besides.
struct ScaleOptions : IndicatorSetup {
    // Exactly one of the three: a device path or a device server's address (tcp:, socket://,
    // rfc2217://), a virtual port (with an optional link for its slave), or the address hosts
    // connect to ("[ADDR:]PORT", answering RFC 2217 with rfc2217).
    std::string port;
    bool virtualPort = false;
    std::string link;
    std::string listen;
    bool rfc2217 = false;
    // --pace: a network line sends at the baud rate (line), or each frame and reply whole at once
    // (none).
    bool paced = true;
    // Line settings the user gave; the protocol's defaults fill the rest.
    std::optional<int> baud;
    std::optional<char> parity;
    std::optional<int> dataBits;

    // Modbus: the unit answered, and the register map's file (empty: the default map), read by
    // RunScale before anything opens.
    int modbusUnit = 1;
    std::string modbusMapPath;

    std::string scriptPath;  // empty: no script
    bool control = false;    // step lines from standard input
    bool verbose = false;
};

struct ScaleCommand {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    ScaleOptions options;
    std::string error;  // for Action::Error: what was wrong, in the user's terms
};

// The options of "quelt scale", one row each.
OptionTable ScaleOptionTable();

// Reads args[2...] (args[0] is the program, args[1] "scale") with cli/option_parser.h: options take
// their value as the next argument, after "=" or after the short letter; --virtual takes a link
// only as --virtual=LINK. A wrong option wins over --help, --help over --version.
ScaleCommand ParseScaleOptions(const std::vector<std::string>& args);

std::string ScaleUsageText();

// The line's device text: the port, or "listen:[ADDR:]PORT"; empty for a virtual port.
std::string ScaleLineDevice(const ScaleOptions& options);

// "9600,E,7,1": the protocol's default line with the user's overrides. The engine's configuration
// is EngineConfigFor(options, ScaleLineSettings(options)).
std::string ScaleLineSettings(const ScaleOptions& options);

}  // namespace quelt
