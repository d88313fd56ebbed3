// The command line of "quelt scale": what each option becomes, what is refused and why, and the
// line settings and engine configuration made from it.

#include "simulator/scale_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runs/run_options.h"
#include "scale/protocol.h"
#include "scale/units.h"
#include "serial/line_settings.h"

namespace quelt {
namespace {

using Action = ScaleCommand::Action;
using scale::Mode;
using scale::Protocol;
using scale::Unit;

ScaleCommand Parse(std::vector<std::string> args) {
    args.insert(args.begin(), {"quelt", "scale"});
    return ParseScaleOptions(args);
}

struct Case {
    std::vector<std::string> args;  // after "quelt scale"
    Action action;
    std::string errorHas;                            // for Action::Error
    std::function<void(const ScaleOptions&)> check;  // for Action::Run
};

TEST(ParseScaleOptions, Table) {
    const std::vector<Case> cases = {
        {{"--protocol", "sics", "--virtual"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(o.protocol, Protocol::kSics);
             EXPECT_TRUE(o.virtualPort);
             EXPECT_EQ(o.link, "");
             EXPECT_EQ(o.mode, Mode::kDemand);
             EXPECT_EQ(o.rateHz, 10);
             EXPECT_EQ(o.indicator.unit, Unit::kLb);
             EXPECT_EQ(o.indicator.capacity, 50000);  // 500.00
             EXPECT_FALSE(o.control);
         }},
        {{"--protocol=nci", "--virtual=/tmp/scale1", "--mode=continuous", "--rate=25"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(o.protocol, Protocol::kNci);
             EXPECT_EQ(o.link, "/tmp/scale1");
             EXPECT_EQ(o.mode, Mode::kContinuous);
             EXPECT_EQ(o.rateHz, 25);
         }},
        {{"--protocol", "toledo", "--port", "/dev/ttyUSB0", "--baud", "19200", "--parity", "O", "--databits",
          "8"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(o.port, "/dev/ttyUSB0");
             EXPECT_FALSE(o.virtualPort);
             EXPECT_EQ(ScaleLineSettings(o), "19200,O,8,1");
         }},
        // Capacity and weight are read at the final decimals, wherever --decimals stands.
        {{"--capacity", "30.5", "--weight", "-0.125", "--protocol", "sma", "--virtual", "--unit", "kg",
          "--decimals", "3", "--increment", "5", "--seed", "4294967295", "--script", "s.txt", "--control",
          "--verbose"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(o.indicator.unit, Unit::kKg);
             EXPECT_EQ(o.indicator.decimals, 3);
             EXPECT_EQ(o.indicator.increment, 5);
             EXPECT_EQ(o.indicator.capacity, 30500);
             EXPECT_EQ(o.weightMicros, -125000);
             EXPECT_EQ(o.seed, 4294967295u);
             EXPECT_EQ(o.scriptPath, "s.txt");
             EXPECT_TRUE(o.control);
             EXPECT_TRUE(o.verbose);
         }},
        {{"--protocol", "sics", "--virtual", "--decimals", "0"},
         Action::Run,
         "",
         [](const ScaleOptions& o) { EXPECT_EQ(o.indicator.capacity, 500); }},
        // Help wins over a missing line, but not over a wrong option.
        {{"--help"}, Action::Help, "", nullptr},
        {{"--protocol", "sics", "-h"}, Action::Help, "", nullptr},
        {{"--help", "--rate", "0"}, Action::Error, "--rate '0'", nullptr},

        {{}, Action::Error, "--protocol is needed", nullptr},
        {{"--virtual"}, Action::Error, "--protocol is needed", nullptr},
        {{"--protocol", "mettler", "--virtual"},
         Action::Error,
         "toledo, toledo8217, sma, sics, nci, modbus, prix, adam and sbi",
         nullptr},
        {{"--protocol", "sics"},
         Action::Error,
         "a line is needed: --port DEVICE, --virtual[=LINK] or --listen [ADDR:]PORT",
         nullptr},
        {{"--protocol", "sics", "--virtual", "--port", "/dev/ttyS0"},
         Action::Error,
         "exclude each other",
         nullptr},
        {{"--protocol", "sics", "--virtual="}, Action::Error, "needs a path", nullptr},

        // The network: a device server to connect to, or hosts that connect here.
        {{"--protocol", "sics", "--port", "tcp:10.0.0.5:4001"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(ScaleLineDevice(o), "tcp:10.0.0.5:4001");
             EXPECT_FALSE(o.rfc2217);
         }},
        {{"--protocol", "sics", "--port=rfc2217://[::1]:2217"},
         Action::Run,
         "",
         [](const ScaleOptions& o) { EXPECT_EQ(ScaleLineDevice(o), "rfc2217://[::1]:2217"); }},
        {{"--protocol", "sics", "--listen", "4001"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(ScaleLineDevice(o), "listen:4001");
             EXPECT_FALSE(o.rfc2217);
         }},
        {{"--protocol", "sics", "--rfc2217", "--listen=[::]:0"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(ScaleLineDevice(o), "listen:[::]:0");
             EXPECT_TRUE(o.rfc2217);
         }},
        {{"--protocol", "sics", "--listen", "4001", "--pace", "none"},
         Action::Run,
         "",
         [](const ScaleOptions& o) { EXPECT_FALSE(o.paced); }},
        {{"--protocol", "sics", "--port", "tcp:10.0.0.5:4001", "--pace=none"},
         Action::Run,
         "",
         [](const ScaleOptions& o) { EXPECT_FALSE(o.paced); }},
        {{"--protocol", "sics", "--port", "rfc2217://[::1]:2217"},
         Action::Run,
         "",
         [](const ScaleOptions& o) { EXPECT_TRUE(o.paced) << "at the baud rate unless asked otherwise"; }},
        {{"--protocol", "sics", "--virtual", "--pace", "line"},
         Action::Run,
         "",
         [](const ScaleOptions& o) { EXPECT_TRUE(o.paced) << "what a serial line does anyway"; }},
        {{"--protocol", "sics", "--virtual", "--pace", "none"},
         Action::Error,
         "--pace none is for a network line (--listen, or --port tcp:, socket:// or rfc2217://): a serial "
         "line carries every character at its baud rate",
         nullptr},
        {{"--protocol", "sics", "--port", "/dev/ttyUSB0", "--pace", "none"},
         Action::Error,
         "--pace none is for a network line",
         nullptr},
        {{"--protocol", "sics", "--listen", "4001", "--pace", "fast"},
         Action::Error,
         "--pace 'fast': the pace is line or none",
         nullptr},
        {{"--protocol", "sics", "--port", "tcp:10.0.0.5"},
         Action::Error,
         "--port: \"tcp:10.0.0.5\" has no port: write tcp:HOST:PORT",
         nullptr},
        {{"--protocol", "sics", "--port", "listen:4001"},
         Action::Error,
         "--port 'listen:4001': hosts connect to --listen [ADDR:]PORT",
         nullptr},
        {{"--protocol", "sics", "--listen", "70000"},
         Action::Error,
         "--listen: \"70000\" is not a port number (0 to 65535)",
         nullptr},
        {{"--protocol", "sics", "--listen", "example.com:4001"},
         Action::Error,
         "is not an address of this machine in numbers",
         nullptr},
        {{"--protocol", "sics", "--listen", "4001", "--virtual"},
         Action::Error,
         "--virtual and --listen exclude each other",
         nullptr},
        {{"--protocol", "sics", "--listen", "4001", "--port", "/dev/ttyS0"},
         Action::Error,
         "--port and --listen exclude each other",
         nullptr},
        {{"--protocol", "sics", "--port", "rfc2217://10.0.0.5:2217", "--rfc2217"},
         Action::Error,
         "--rfc2217 is for --listen",
         nullptr},
        {{"--protocol", "sics", "--listen", "4001", "--rfc2217=yes"},
         Action::Error,
         "takes no value",
         nullptr},
        {{"--protocol", "sics", "--virtual", "--port"}, Action::Error, "--port needs a value", nullptr},
        {{"--protocol", "sics", "--virtual", "--baud", "96OO"}, Action::Error, "--baud '96OO'", nullptr},
        {{"--protocol", "sics", "--virtual", "--baud", "-9600"}, Action::Error, "--baud", nullptr},
        {{"--protocol", "sics", "--virtual", "--parity", "e"}, Action::Error, "N, E or O", nullptr},
        {{"--protocol", "sics", "--virtual", "--databits", "9"}, Action::Error, "7 or 8", nullptr},
        {{"--protocol", "sics", "--virtual", "--mode", "stream"},
         Action::Error,
         "continuous and demand",
         nullptr},
        {{"--protocol", "sics", "--virtual", "--rate", "1001"}, Action::Error, "1 to 1000", nullptr},
        {{"--protocol", "sics", "--virtual", "--unit", "t"}, Action::Error, "lb, kg, g and oz", nullptr},
        {{"--protocol", "sics", "--virtual", "--decimals", "5"}, Action::Error, "0 to 4", nullptr},
        {{"--protocol", "sics", "--virtual", "--increment", "10"}, Action::Error, "1, 2 or 5", nullptr},
        {{"--protocol", "sics", "--virtual", "--capacity", "0"}, Action::Error, "--capacity '0'", nullptr},
        {{"--protocol", "sics", "--virtual", "--capacity", "heavy"}, Action::Error, "--capacity", nullptr},
        {{"--protocol", "sics", "--virtual", "--weight", "1,5"}, Action::Error, "--weight '1,5'", nullptr},
        {{"--protocol", "sics", "--virtual", "--seed", "4294967296"}, Action::Error, "--seed", nullptr},
        {{"--protocol", "sics", "--virtual", "--control=yes"}, Action::Error, "takes no value", nullptr},
        {{"--protocol", "sics", "--virtual", "--speed", "3"},
         Action::Error,
         "unknown option --speed",
         nullptr},
        {{"--protocol", "sics", "--virtual", "extra"}, Action::Error, "unexpected argument 'extra'", nullptr},
        {{"--protocol", "modbus", "--virtual"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(o.modbusUnit, 1);
             EXPECT_TRUE(o.modbusMapPath.empty());
             EXPECT_EQ(ScaleLineSettings(o), "19200,E,8,1");
         }},
        {{"--protocol", "modbus", "--virtual", "--unit-id", "247", "--modbus-map", "map.txt"},
         Action::Run,
         "",
         [](const ScaleOptions& o) {
             EXPECT_EQ(o.modbusUnit, 247);
             EXPECT_EQ(o.modbusMapPath, "map.txt");
         }},
        {{"--protocol", "modbus", "--virtual", "--unit-id", "0"},
         Action::Error,
         "--unit-id '0': the unit is 1 to 247",
         nullptr},
        {{"--protocol", "modbus", "--virtual", "--unit-id", "248"},
         Action::Error,
         "--unit-id '248'",
         nullptr},
        {{"--protocol", "modbus", "--virtual", "--modbus-map="},
         Action::Error,
         "a file name is needed",
         nullptr},
        {{"--protocol", "sics", "--virtual", "--unit-id", "2"},
         Action::Error,
         "--unit-id is for --protocol modbus",
         nullptr},
        {{"--protocol", "sics", "--virtual", "--modbus-map", "m"},
         Action::Error,
         "--modbus-map is for --protocol modbus",
         nullptr},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        SCOPED_TRACE(joined);
        const ScaleCommand command = Parse(c.args);
        ASSERT_EQ(command.action, c.action) << command.error;
        if (c.action == Action::Error) {
            EXPECT_NE(command.error.find(c.errorHas), std::string::npos) << command.error;
        }
        if (c.check)
            c.check(command.options);
    }
}

// One rule for the baud rate in send, receive and scale: the same rates, written the same way.
TEST(ParseScaleOptions, TakesTheBaudRatesThatSendAndReceiveTake) {
    std::vector<std::string> values(kBaudRates.begin(), kBaudRates.end());
    for (const char* other : {"1", "1234", "14400", "4000000", "9600.0", "09600", " 9600", "+9600", ""})
        values.push_back(other);
    for (const std::string& baud : values) {
        SCOPED_TRACE("--baud '" + baud + "'");
        const ScaleCommand scale = Parse({"--protocol", "sics", "--virtual", "--baud", baud});
        const bool sendTakes = ParseRunCommandLine(RunKind::Send, {"--virtual", "--baud", baud}).action ==
                               RunCommandLine::Action::Run;
        const bool receiveTakes =
            ParseRunCommandLine(RunKind::Receive, {"--virtual", "--baud", baud}).action ==
            RunCommandLine::Action::Run;
        EXPECT_EQ(sendTakes, receiveTakes);
        EXPECT_EQ(scale.action == Action::Run, sendTakes) << scale.error;
        if (scale.action == Action::Run) {
            EXPECT_EQ(ScaleLineSettings(scale.options), baud + ",N,8,1");
        } else {
            EXPECT_NE(scale.error.find("300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200"),
                      std::string::npos)
                << scale.error;
        }
    }
}

TEST(ScaleLineSettings, ProtocolDefaultsAndEachOverride) {
    struct Row {
        std::vector<std::string> extra;
        std::string settings;
    };
    const std::vector<Row> rows = {
        {{"--protocol", "toledo"}, "9600,E,7,1"},
        {{"--protocol", "nci"}, "9600,E,7,1"},
        {{"--protocol", "sma"}, "9600,N,8,1"},
        {{"--protocol", "sics"}, "9600,N,8,1"},
        {{"--protocol", "nci", "--baud", "1200"}, "1200,E,7,1"},
        {{"--protocol", "nci", "--parity", "N"}, "9600,N,7,1"},
        {{"--protocol", "nci", "--databits", "8"}, "9600,E,8,1"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.extra;
        args.push_back("--virtual");
        const ScaleCommand command = Parse(args);
        ASSERT_EQ(command.action, Action::Run) << command.error;
        EXPECT_EQ(ScaleLineSettings(command.options), row.settings) << row.extra[1];
    }
}

TEST(EngineConfigFor, CarriesTheIndicatorModeAndSeed) {
    const ScaleCommand command =
        Parse({"--protocol", "sma", "--virtual", "--mode", "continuous", "--rate", "50", "--unit", "g",
               "--decimals", "1", "--weight", "2.25", "--seed", "7"});
    ASSERT_EQ(command.action, Action::Run) << command.error;
    const scale::EngineConfig config = EngineConfigFor(command.options, ScaleLineSettings(command.options));
    EXPECT_EQ(config.protocol, Protocol::kSma);
    EXPECT_EQ(config.mode, Mode::kContinuous);
    EXPECT_EQ(config.rateHz, 50);
    EXPECT_EQ(config.indicator.unit, Unit::kG);
    EXPECT_EQ(config.indicator.decimals, 1);
    EXPECT_EQ(config.indicator.capacity, 5000);
    EXPECT_EQ(config.initialMicros, 2'250'000);
    EXPECT_EQ(config.seed, 7u);
    EXPECT_TRUE(scale::IsValid(config.indicator));
}

// From the options: the engine gets the line's own figures: its data bits and the output bound of
// serial/line_pacer.h.
TEST(EngineConfigFor, CarriesTheLineItSendsOn) {
    struct Row {
        std::vector<std::string> args;
        int dataBits;
        double charsPerSecond;
        std::int64_t bound;
    };
    const std::vector<Row> rows = {
        {{"--protocol", "toledo"}, 7, 960, 960},  // 9600,E,7,1: 10 bits a character
        {{"--protocol", "sics"}, 8, 960, 960},    // 9600,N,8,1
        {{"--protocol", "sics", "--parity", "E"}, 8, 9600.0 / 11, 872},
        {{"--protocol", "sma", "--baud", "300"}, 8, 30, 64},  // never below 64
        {{"--protocol", "nci", "--baud", "115200"}, 7, 11520, 11520},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = row.args;
        args.push_back("--virtual");
        const ScaleCommand command = Parse(args);
        ASSERT_EQ(command.action, Action::Run) << command.error;
        SCOPED_TRACE(ScaleLineSettings(command.options));
        const scale::EngineConfig config =
            EngineConfigFor(command.options, ScaleLineSettings(command.options));
        EXPECT_EQ(config.dataBits, row.dataBits);
        EXPECT_DOUBLE_EQ(config.charsPerSecond, row.charsPerSecond);
        EXPECT_EQ(config.outputBound, row.bound);
    }
}

TEST(ScaleUsageText, NamesEveryOption) {
    const std::string text = ScaleUsageText();
    for (const char* option :
         {"--protocol", "--port",       "--virtual", "--listen",  "--rfc2217",  "--baud",      "--parity",
          "--databits", "--mode",       "--rate",    "--unit",    "--decimals", "--increment", "--capacity",
          "--weight",   "--identifier", "--script",  "--control", "--seed",     "--verbose",   "--help",
          "--version",  "-b,",          "-p,",       "-d,",       "-v,",        "-h,",         "-V,"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

// The texts that list the protocols are made from the protocol registry; they read as they did
// when each was written by hand, word for word.
TEST(ScaleUsageText, ListsTheProtocolsFromTheirRows) {
    const auto help = [](std::string_view name) {
        return std::string(FindOption(ScaleOptionTable(), name)->help);
    };
    EXPECT_EQ(
        help("protocol"),
        "toledo (continuous output with status words), toledo8217 (the 8213/8217 point-of-sale demand "
        "protocol: W answered by STX weight CR), sma, sics, nci (the NCI point-of-sale protocol), modbus (a "
        "weight indicator's registers: RTU on a serial line, Modbus TCP with --listen), prix (the Prix "
        "checkout exchange: ENQ answered by STX five digits ETX), adam (Adam Equipment balances: P, T, Z, G, "
        "N ended by CR LF), sbi (the Sartorius-family balance interface: ESC P answered by the printout)");
    EXPECT_EQ(help("parity"),
              "default E for toledo, toledo8217, nci and modbus, N for sma, sics, prix and adam, O for sbi");
    EXPECT_EQ(help("baud"),
              "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 (default 9600 for toledo, "
              "toledo8217, sma, sics, nci and prix, 19200 for modbus, 4800 for adam, 1200 for sbi)");
    EXPECT_EQ(help("databits"),
              "default 7 for toledo, toledo8217, nci and sbi, 8 for sma, sics, modbus, prix and adam");
    EXPECT_EQ(help("unit-case"), "the unit's letters in nci replies, \"lb\" or \"LB\" (default lower)");
    EXPECT_EQ(help("identifier"),
              "the six-character identifier before each sbi printout, 22 characters a line, or 16 without it "
              "(default on)");
    EXPECT_TRUE(ScaleUsageText().starts_with(
        "Usage: quelt scale --protocol toledo|toledo8217|sma|sics|nci|modbus|prix|adam|\n"
        "                              sbi\n"
        "                   (--port DEVICE"));

    const struct {
        std::vector<std::string> args;
        std::string error;
    } refusals[] = {
        {{"--virtual"},
         "--protocol is needed: toledo, toledo8217, sma, sics, nci, modbus, prix, adam or sbi"},
        {{"--protocol", "sicss", "--virtual"},
         "--protocol 'sicss': the protocols are toledo, toledo8217, sma, sics, nci, modbus, prix, adam and "
         "sbi"},
        {{"--protocol", "sics", "--unit-case", "upper", "--virtual"},
         "--unit-case is for --protocol nci: the other protocols' units are fixed or not sent"},
    };
    for (const auto& refusal : refusals) {
        const ScaleCommand parsed = Parse(refusal.args);
        EXPECT_EQ(parsed.action, Action::Error);
        EXPECT_EQ(parsed.error, refusal.error);
    }
}

TEST(ParseScaleOptions, ShortFormsVersionAndTheEndOfTheOptions) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--protocol", "sma", "--virtual", "--baud", "19200", "--parity", "E", "--databits", "7",
              "--verbose"},
             {"--protocol", "sma", "--virtual", "-b", "19200", "-p", "E", "-d", "7", "-v"},
             {"--protocol=sma", "--virtual", "-vb19200", "-pE", "-d7", "--"},
         }) {
        const ScaleCommand command = Parse(args);
        ASSERT_EQ(command.action, Action::Run) << command.error;
        EXPECT_EQ(ScaleLineSettings(command.options), "19200,E,7,1");
        EXPECT_TRUE(command.options.verbose);
    }
    const struct {
        std::vector<std::string> args;
        Action action;
        std::string error;
    } cases[] = {
        {{"-V"}, Action::Version, ""},
        {{"--version"}, Action::Version, ""},
        {{"-V", "--help"}, Action::Help, ""},
        {{"-V", "--rate", "0"}, Action::Error, "--rate '0': the rate is 1 to 1000 frames a second"},
        {{"--protocol", "sics", "--virtual", "--", "-v"}, Action::Error, "unexpected argument '-v'"},
        {{"--protocol", "sics", "--virtual", "--proto", "nci"},
         Action::Error,
         "unknown option --proto (did you mean --protocol?)"},
        {{"--protocol", "sics", "--virtual", "--unitcase", "upper"},
         Action::Error,
         "unknown option --unitcase (did you mean --unit-case?)"},
        {{"--protocol", "sics", "--virtual", "--s", "1"},
         Action::Error,
         "unknown option --s (did you mean --script or --seed?)"},
        {{"--protocol", "sics", "--virtual", "-p"}, Action::Error, "-p needs a value"},
        {{"--protocol", "sics", "--virtual", "-p", "e"},
         Action::Error,
         "--parity 'e': the parity is N, E or O"},
    };
    for (const auto& c : cases) {
        const ScaleCommand command = Parse(c.args);
        EXPECT_EQ(command.action, c.action) << c.args.front() << ": " << command.error;
        EXPECT_EQ(command.error, c.error) << c.args.front();
    }
}

// Every word the table offers (for the completion) is taken, and a near word is refused naming the
// option; the protocols and units are every one the scale knows.
TEST(ParseScaleOptions, EveryWordOfTheTableIsTaken) {
    for (const Option& option : ScaleOptionTable()) {
        const std::string name = "--" + std::string(option.name);
        for (const std::string_view word : option.words) {
            SCOPED_TRACE(name + " " + std::string(word));
            // A protocol that takes every option it is given: nci the unit case, sbi the identifier.
            const std::string protocol = option.name == "protocol"     ? std::string(word)
                                         : option.name == "identifier" ? "sbi"
                                                                       : "nci";
            // The pace is a network line's.
            const std::vector<std::string> line = option.name == "pace"
                                                      ? std::vector<std::string>{"--listen", "0"}
                                                      : std::vector<std::string>{"--virtual"};
            std::vector<std::string> args{"--protocol", protocol, name, std::string(word)};
            args.insert(args.begin() + 2, line.begin(), line.end());
            EXPECT_EQ(Parse(args).action, Action::Run);
            args.back() += "x";
            const ScaleCommand near = Parse(args);
            EXPECT_EQ(near.action, Action::Error);
            EXPECT_TRUE(near.error.starts_with(name + " '")) << near.error;
        }
    }
    const auto wordsOf = [](std::string_view name) {
        const auto words = FindOption(ScaleOptionTable(), name)->words;
        return std::vector<std::string_view>(words.begin(), words.end());
    };
    const auto protocols = wordsOf("protocol");
    for (const Protocol p :
         {Protocol::kToledo, Protocol::kSma, Protocol::kSics, Protocol::kNci, Protocol::kToledo8217,
          Protocol::kModbus, Protocol::kPrix, Protocol::kAdam, Protocol::kSbi})
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), scale::ProtocolName(p)), protocols.end());
    EXPECT_EQ(protocols.size(), 9u);
    const auto units = wordsOf("unit");
    for (const Unit u : {Unit::kLb, Unit::kKg, Unit::kG, Unit::kOz})
        EXPECT_NE(std::find(units.begin(), units.end(), scale::UnitName(u)), units.end());
    EXPECT_EQ(units.size(), 4u);
}

TEST(ParseScaleOptions, Toledo8217AndTheUnitCase) {
    const ScaleCommand pos = Parse({"--protocol", "toledo8217", "--virtual"});
    ASSERT_EQ(pos.action, Action::Run) << pos.error;
    EXPECT_EQ(pos.options.protocol, Protocol::kToledo8217);
    EXPECT_EQ(ScaleLineSettings(pos.options), "9600,E,7,1");

    const ScaleCommand plain = Parse({"--protocol", "nci", "--virtual"});
    ASSERT_EQ(plain.action, Action::Run) << plain.error;
    EXPECT_FALSE(EngineConfigFor(plain.options, ScaleLineSettings(plain.options)).options.nciUpperCaseUnits);
    const ScaleCommand upper = Parse({"--protocol", "nci", "--virtual", "--unit-case", "upper"});
    ASSERT_EQ(upper.action, Action::Run) << upper.error;
    EXPECT_TRUE(EngineConfigFor(upper.options, ScaleLineSettings(upper.options)).options.nciUpperCaseUnits);
    const ScaleCommand lower = Parse({"--unit-case=lower", "--protocol", "nci", "--virtual"});
    ASSERT_EQ(lower.action, Action::Run) << lower.error;
    EXPECT_FALSE(EngineConfigFor(lower.options, ScaleLineSettings(lower.options)).options.nciUpperCaseUnits);

    // The SBI printout's identifier: on unless turned off, and only SBI has one.
    const auto identifier = [](const std::vector<std::string>& args) {
        const ScaleCommand command = Parse(args);
        EXPECT_EQ(command.action, Action::Run) << command.error;
        return EngineConfigFor(command.options, ScaleLineSettings(command.options)).options.sbiIdentifier;
    };
    EXPECT_TRUE(identifier({"--protocol", "sbi", "--virtual"}));
    EXPECT_FALSE(identifier({"--protocol", "sbi", "--virtual", "--identifier", "off"}));
    EXPECT_TRUE(identifier({"--identifier=on", "--protocol", "sbi", "--virtual"}));

    const struct {
        std::vector<std::string> args;
        const char* errorHas;
    } refused[] = {
        {{"--protocol", "nci", "--virtual", "--unit-case", "Upper"},
         "--unit-case 'Upper': the unit case is lower or upper"},
        {{"--protocol", "sma", "--virtual", "--unit-case", "upper"}, "--unit-case is for --protocol nci"},
        {{"--protocol", "toledo8217", "--virtual", "--unit-case", "lower"},
         "--unit-case is for --protocol nci"},
        {{"--protocol", "Toledo8217", "--virtual"}, "toledo8217"},
        {{"--protocol", "sbi", "--virtual", "--identifier", "no"},
         "--identifier 'no': the identifier is on or off"},
        {{"--protocol", "sics", "--virtual", "--identifier", "off"},
         "--identifier is for --protocol sbi: the other protocols' frames have none"},
        {{"--protocol", "adam", "--virtual", "--identifier", "on"}, "--identifier is for --protocol sbi"},
    };
    for (const auto& r : refused) {
        const ScaleCommand command = Parse(r.args);
        ASSERT_EQ(command.action, Action::Error) << r.errorHas;
        EXPECT_NE(command.error.find(r.errorHas), std::string::npos) << command.error;
    }
    const std::string usage = ScaleUsageText();
    EXPECT_NE(usage.find("toledo|toledo8217|sma|sics|nci|modbus|prix|adam|\n"), std::string::npos);
    EXPECT_NE(usage.find("--unit-case lower|upper"), std::string::npos);
    EXPECT_NE(usage.find("--identifier on|off"), std::string::npos);
}

}  // namespace
}  // namespace quelt
