// The command line of quelt send and quelt receive: defaults, every option's value, and the usage
// errors as tables; whether the window has a display.

#include "runs/run_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/display_check.h"

namespace quelt {
namespace {

using Action = RunCommandLine::Action;

TEST(RunOptions, DefaultsAreTheWindowsStartUp) {
    const RunCommandLine line = ParseRunCommandLine(RunKind::Send, {"--port", "/dev/ttyUSB0"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    const RunOptions& o = line.options;
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    EXPECT_FALSE(o.virtualPort);
    EXPECT_EQ(o.baud + "," + o.parity + "," + o.databits, "1200,N,8");
    EXPECT_EQ(o.format, kFormatBasic);
    EXPECT_EQ(o.weight, "123456");
    EXPECT_EQ(o.counter, WeightMode::Standard);
    EXPECT_EQ(o.step, "1");
    EXPECT_FALSE(o.timeStamp);
    EXPECT_EQ(o.interval, ".5");
    EXPECT_FALSE(o.count || o.durationMs || o.idleMs || o.bytes);
    EXPECT_EQ(o.echo, EchoMode::None);
    EXPECT_EQ(o.log, "");
}

TEST(RunOptions, EveryValueOfSend) {
    const RunCommandLine line = ParseRunCommandLine(
        RunKind::Send, {"--virtual=/tmp/scale", "--baud", "115200", "--parity=E", "--databits", "7",
                        "--format", "cardinal738", "--weight", "<STX>1<CR>", "--counter=zeros", "--step",
                        "-5", "--time-stamp", "--interval", "0.001", "--count", "3", "--verbose"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    const RunOptions& o = line.options;
    EXPECT_TRUE(o.virtualPort);
    EXPECT_EQ(o.link, "/tmp/scale");
    EXPECT_EQ(o.baud + "," + o.parity + "," + o.databits, "115200,E,7");
    EXPECT_EQ(o.format, 4);
    EXPECT_EQ(o.weight, "<STX>1<CR>");
    EXPECT_EQ(o.counter, WeightMode::Zeros);
    EXPECT_EQ(o.step, "-5");
    EXPECT_TRUE(o.timeStamp);
    EXPECT_EQ(o.interval, "0.001");
    EXPECT_EQ(o.count, 3);
    EXPECT_TRUE(o.verbose);
}

TEST(RunOptions, ReplayScriptAndCaptureValues) {
    RunOptions o = ParseRunCommandLine(RunKind::Send, {"--virtual", "--replay", "run.cap", "--speed", "2.5",
                                                       "--loop", "--duration", "60", "-b", "9600"})
                       .options;
    EXPECT_EQ(o.replay, "run.cap");
    EXPECT_EQ(o.speed, 2.5);
    EXPECT_TRUE(o.loop);
    EXPECT_EQ(o.durationMs, 60000);
    EXPECT_TRUE(o.baudGiven);
    EXPECT_FALSE(o.parityGiven || o.databitsGiven);
    EXPECT_FALSE(o.block);
    EXPECT_EQ(
        ParseRunCommandLine(RunKind::Send, {"--virtual", "--replay", "l", "--block", "-2"}).options.block,
        -2);
    EXPECT_EQ(ParseRunCommandLine(RunKind::Send, {"--virtual", "--replay", "l", "--block=3"}).options.block,
              3);
    EXPECT_EQ(
        ParseRunCommandLine(RunKind::Send, {"--virtual", "--replay", "l", "--speed", ".001"}).options.speed,
        0.001);

    o = ParseRunCommandLine(RunKind::Send, {"--virtual", "--format", "toledo", "--script", "ramp.txt",
                                            "--control", "--weight", "0.00"})
            .options;
    EXPECT_EQ(o.script, "ramp.txt");
    EXPECT_TRUE(o.control);
    EXPECT_EQ(o.weight, "0.00");

    o = ParseRunCommandLine(RunKind::Receive,
                            {"--virtual", "--capture", "run.cap", "--echo", "hex", "--timestamps"})
            .options;
    EXPECT_EQ(o.capture, "run.cap");
    EXPECT_EQ(o.echo, EchoMode::Hex);
    EXPECT_EQ(o.timestamps, EchoStamp::kIso);
    EXPECT_FALSE(o.split);
    const struct {
        std::vector<std::string> args;
        EchoSplit::Kind kind;
        std::size_t every;
    } splits[] = {
        {{"--split", "lf"}, EchoSplit::Kind::kLf, 0},
        {{"--split=cr"}, EchoSplit::Kind::kCr, 0},
        {{"--split", "1"}, EchoSplit::Kind::kEvery, 1},
        {{"--split", "1024"}, EchoSplit::Kind::kEvery, 1024},
    };
    for (const auto& c : splits) {
        std::vector<std::string> args{"--virtual", "--echo", "decimal", "--timestamps=relative"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        o = ParseRunCommandLine(RunKind::Receive, args).options;
        ASSERT_TRUE(o.split) << c.args.back();
        EXPECT_EQ(o.split->kind, c.kind) << c.args.back();
        EXPECT_EQ(o.split->every, c.every) << c.args.back();
        EXPECT_EQ(o.timestamps, EchoStamp::kRelative);
    }
}

TEST(RunOptions, FormatNamesMapToTheStreamMenuCodes) {
    const std::map<std::string, std::int16_t> names = {
        {"basic", 0},       {"toledo", 1}, {"sma", 2},   {"iq355", 3},
        {"cardinal738", 4}, {"sb200", 5},  {"sb400", 6}, {"custom", 99},
    };
    for (const auto& [name, code] : names) {
        const RunCommandLine line = ParseRunCommandLine(RunKind::Send, {"--port", "p", "--format", name});
        ASSERT_EQ(line.action, Action::Run) << name << ": " << line.error;
        EXPECT_EQ(line.options.format, code) << name;
    }
}

TEST(RunOptions, EveryValueOfReceive) {
    const RunCommandLine line = ParseRunCommandLine(
        RunKind::Receive,
        {"--port", "/dev/ttyS1", "--log", "runs/a b.txt", "--idle", "2.5", "--echo", "decimal"});
    ASSERT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(line.options.log, "runs/a b.txt");
    EXPECT_EQ(line.options.idleMs, 2500);
    EXPECT_EQ(line.options.echo, EchoMode::Decimal);
    EXPECT_TRUE(ParseRunCommandLine(RunKind::Receive, {"--virtual", "--bytes=256"}).options.bytes == 256);
    EXPECT_EQ(ParseRunCommandLine(RunKind::Receive, {"--virtual", "--duration", ".001"}).options.durationMs,
              1);
    EXPECT_EQ(ParseRunCommandLine(RunKind::Receive, {"--virtual", "--echo=raw"}).options.echo, EchoMode::Raw);
}

TEST(RunOptions, WindowTextsKeepTheWindowsMeaning) {
    // The interval box rounds to milliseconds and the step box to a whole number, so these are good.
    for (const char* interval : {"32.767", " .5 ", "1.", "0.0015"}) {
        const auto line = ParseRunCommandLine(RunKind::Send, {"--port", "p", "--interval", interval});
        EXPECT_EQ(line.action, Action::Run) << interval << ": " << line.error;
        EXPECT_EQ(line.options.interval, interval) << "given to the box as typed";
    }
    for (const char* step : {"2.4", "-2147483648", "+7"}) {
        EXPECT_EQ(ParseRunCommandLine(RunKind::Send, {"--port", "p", "--step", step}).action, Action::Run)
            << step;
    }
}

TEST(RunOptions, HelpWinsOverEverythingButAnEarlierError) {
    EXPECT_EQ(ParseRunCommandLine(RunKind::Send, {"--help"}).action, Action::Help);
    EXPECT_EQ(ParseRunCommandLine(RunKind::Receive, {"-h", "--port", "p", "--virtual"}).action, Action::Help);
    EXPECT_NE(RunUsageText(RunKind::Send).find("--count N"), std::string::npos);
    EXPECT_EQ(RunUsageText(RunKind::Receive).find("--count"), std::string::npos);
}

struct UsageError {
    RunKind kind;
    std::vector<std::string> args;
    std::string says;  // part of the one line
};

TEST(RunOptions, UsageErrors) {
    const RunKind S = RunKind::Send;
    const RunKind R = RunKind::Receive;
    const std::vector<UsageError> cases = {
        {S, {}, "--port PATH, --virtual or --listen [ADDR:]PORT is required"},
        {R, {"--baud", "9600"}, "--port PATH, --virtual or --listen [ADDR:]PORT is required"},
        {S, {"--port", "p", "--virtual"}, "give one of them, not both"},
        {S, {"--port"}, "--port needs a value"},
        {S, {"--port="}, "--port needs a value"},
        {S, {"--virtual="}, "--virtual= needs a link path"},
        {S, {"--port", "p", "--frobnicate"}, "unknown option --frobnicate"},
        {R, {"--port", "p", "extra"}, "unexpected argument \"extra\""},
        {S,
         {"--port", "p", "--baud", "14400"},
         "--baud: 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200, not \"14400\""},
        {S, {"--port", "p", "--baud", "1200x"}, "--baud: 300"},
        {S, {"--port", "p", "--parity", "n"}, "--parity: N, E or O, not \"n\""},
        {S, {"--port", "p", "--databits", "9"}, "--databits: 7 or 8"},
        {S,
         {"--port", "p", "--format", "Basic"},
         "--format: basic, toledo, sma, iq355, cardinal738, sb200, sb400 or custom"},
        {S, {"--port", "p", "--counter", "up"}, "--counter: spaces or zeros"},
        {S,
         {"--port", "p", "--step", "1e3"},
         "--step: a whole number from -2147483648 to 2147483647, not \"1e3\""},
        {S, {"--port", "p", "--step", "2147483648"}, "--step: a whole number"},
        {S, {"--port", "p", "--interval", "0"}, "--interval: seconds from 0.001 to 32.767, not \"0\""},
        {S, {"--port", "p", "--interval", "32.768"}, "--interval: seconds from 0.001 to 32.767"},
        {S, {"--port", "p", "--interval", "fast"}, "--interval: seconds from 0.001 to 32.767"},
        {S, {"--port", "p", "--count", "0"}, "--count: a whole number of streams from 1, not \"0\""},
        {S, {"--port", "p", "--count", "2.5"}, "--count: a whole number"},
        {S, {"--port", "p", "--duration", "-1"}, "--duration: seconds from 0.001"},
        {R, {"--port", "p", "--idle", "soon"}, "--idle: seconds from 0.001"},
        {R, {"--port", "p", "--bytes", "-3"}, "--bytes: a whole number of bytes from 1"},
        {R, {"--port", "p", "--echo", "hexa"}, "--echo: raw, hex, ascii or decimal, not \"hexa\""},
        // The capture and the echo's lines.
        {R, {"--port", "p", "--timestamps"}, "--timestamps needs --echo hex, ascii or decimal"},
        {R, {"--port", "p", "--split", "cr"}, "--split needs --echo hex, ascii or decimal"},
        {R,
         {"--port", "p", "--echo", "raw", "--split", "cr"},
         "--split: --echo raw writes the bytes as they came"},
        {R, {"--port", "p", "--echo", "raw", "--timestamps"}, "--timestamps: --echo raw writes the bytes"},
        {R,
         {"--port", "p", "--echo", "hex", "--timestamps=iso"},
         "--timestamps: --timestamps alone or --timestamps=relative, not \"iso\""},
        {R, {"--port", "p", "--echo", "hex", "--timestamps", "relative"}, "unexpected argument \"relative\""},
        {R,
         {"--port", "p", "--echo", "hex", "--split", "0"},
         "--split: lf, cr or a number of bytes from 1 to 1024, not \"0\""},
        {R, {"--port", "p", "--echo", "hex", "--split", "1025"}, "--split: lf, cr or a number of bytes"},
        {R, {"--port", "p", "--echo", "hex", "--split", "LF"}, "--split: lf, cr or"},
        {R, {"--port", "p", "--capture="}, "--capture needs a value"},
        {S, {"--port", "p", "--capture", "c"}, "--capture is for quelt receive only"},
        // A replay sends its file; a script moves the weight of a layout.
        {R, {"--port", "p", "--replay", "c"}, "--replay is for quelt send only"},
        {S,
         {"--port", "p", "--replay", "c", "--format", "toledo"},
         "--replay and --format: a replay sends what its file holds"},
        {S, {"--port", "p", "--replay", "c", "--weight", "1"}, "--replay and --weight:"},
        {S, {"--port", "p", "--replay", "c", "--counter", "zeros"}, "--replay and --counter:"},
        {S, {"--port", "p", "--replay", "c", "--interval", "1"}, "--replay and --interval:"},
        {S, {"--port", "p", "--replay", "c", "--time-stamp"}, "--replay and --time-stamp:"},
        {S, {"--port", "p", "--replay", "c", "--script", "s"}, "--replay and --script:"},
        {S, {"--port", "p", "--replay", "c", "--control"}, "--replay and --control:"},
        {S,
         {"--port", "p", "--replay", "c", "--count", "3"},
         "--replay and --count: a replay ends at its file's end"},
        {S, {"--port", "p", "--loop"}, "--loop belongs to --replay FILE"},
        {S, {"--port", "p", "--speed", "2"}, "--speed belongs to --replay FILE"},
        {S, {"--port", "p", "--block", "2"}, "--block belongs to --replay FILE"},
        {S,
         {"--port", "p", "--replay", "c", "--speed", "0"},
         "--speed: a factor from 0.001 to 1000, not \"0\""},
        {S, {"--port", "p", "--replay", "c", "--speed", "1001"}, "--speed: a factor from 0.001 to 1000"},
        {S, {"--port", "p", "--replay", "c", "--speed", "fast"}, "--speed: a factor"},
        {S,
         {"--port", "p", "--replay", "c", "--block", "0"},
         "--block: a block number from 1, or from -1 for the last, not \"0\""},
        {S, {"--port", "p", "--replay", "c", "--block", "-0"}, "--block: a block number"},
        {S, {"--port", "p", "--replay", "c", "--block", "1.5"}, "--block: a block number"},
        {S,
         {"--port", "p", "--script", "s", "--counter", "spaces"},
         "--counter and --script: both move the weight"},
        {S,
         {"--port", "p", "--control", "--counter", "zeros"},
         "--counter and --control: both move the weight"},
        {S,
         {"--port", "p", "--script", "s", "--format", "custom"},
         "--script moves the weight of the seven layouts; custom has none"},
        {S, {"--port", "p", "--control=yes"}, "--control takes no value"},
        {R, {"--port", "p", "--count", "3"}, "--count is for quelt send only"},
        {R, {"--port", "p", "--format", "basic"}, "--format is for quelt send only"},
        {R, {"--port", "p", "--time-stamp"}, "--time-stamp is for quelt send only"},
        {S, {"--port", "p", "--log", "x"}, "--log is for quelt receive only"},
        {S, {"--port", "p", "--echo", "raw"}, "--echo is for quelt receive only"},
        {S, {"--port", "p", "--bytes", "3"}, "--bytes is for quelt receive only"},
        {S, {"--port", "p", "--verbose=yes"}, "--verbose takes no value"},
        {S,
         {"--port", "p", "--count", "3", "--duration", "1"},
         "--count and --duration: give one of them at most"},
        {R,
         {"--port", "p", "--idle", "1", "--bytes", "3"},
         "--duration, --idle and --bytes: give one of them at most"},
        // Only a network line can go faster than its baud rate; a receive run sends nothing.
        {S, {"--virtual", "--pace", "none"}, "--pace none is for a network line (--listen, or --port tcp:"},
        {S,
         {"--port", "/dev/ttyUSB0", "--pace", "none"},
         "a serial line carries every character at its baud rate"},
        {S, {"--port", "./tcp:1", "--pace", "none"}, "--pace none is for a network line"},
        {S, {"--listen", "0", "--pace", "unpaced"}, "--pace: line or none, not \"unpaced\""},
        {R, {"--listen", "0", "--pace", "none"}, "--pace is for quelt send only"},
        // The first fault is the one reported.
        {S, {"--baud", "1", "--parity", "X"}, "--baud:"},
    };
    for (const UsageError& c : cases) {
        std::string shown = c.kind == S ? "send" : "receive";
        for (const std::string& a : c.args)
            shown += " " + a;
        const RunCommandLine line = ParseRunCommandLine(c.kind, c.args);
        EXPECT_EQ(line.action, Action::Error) << shown;
        EXPECT_NE(line.error.find(c.says), std::string::npos) << shown << "\n  said: " << line.error;
        EXPECT_EQ(line.error.find('\n'), std::string::npos) << shown << ": one line";
    }
}

RunOptions Options(RunKind kind, const std::vector<std::string>& args);

// The network forms of the line: what each command line leaves in the options. A path that only
// looks like a prefix is a path.
TEST(RunOptions, TheNetworkLine) {
    struct Case {
        std::vector<std::string> args;
        std::string port;
        std::string listen;
        bool rfc2217;
    };
    const Case cases[] = {
        {{"--port", "tcp:10.0.0.5:4001"}, "tcp:10.0.0.5:4001", "", false},
        {{"--port=socket://scale.plant.example:10001"}, "socket://scale.plant.example:10001", "", false},
        {{"--port", "rfc2217://[::1]:2217"}, "rfc2217://[::1]:2217", "", false},
        {{"--port", "./tcp:1"}, "./tcp:1", "", false},
        {{"--listen", "4001"}, "", "4001", false},
        {{"--listen=0.0.0.0:0", "--rfc2217"}, "", "0.0.0.0:0", true},
        {{"--rfc2217", "--listen", "[::]:4001"}, "", "[::]:4001", true},
    };
    for (const RunKind kind : {RunKind::Send, RunKind::Receive}) {
        for (const Case& c : cases) {
            const RunOptions o = Options(kind, c.args);
            EXPECT_EQ(o.port, c.port) << c.args.front();
            EXPECT_EQ(o.listen, c.listen) << c.args.front();
            EXPECT_EQ(o.rfc2217, c.rfc2217) << c.args.front();
            EXPECT_FALSE(o.virtualPort);
            EXPECT_TRUE(o.paced) << "at the baud rate unless asked otherwise";
        }
    }
    for (const char* line : {"--port=tcp:10.0.0.5:4001", "--port=rfc2217://[::1]:2217", "--listen=4001"}) {
        EXPECT_FALSE(Options(RunKind::Send, {line, "--pace", "none"}).paced) << line;
        EXPECT_TRUE(Options(RunKind::Send, {line, "--pace=line"}).paced) << line;
    }
    EXPECT_TRUE(Options(RunKind::Send, {"--virtual", "--pace", "line"}).paced)
        << "what a serial line does anyway";
}

RunOptions Options(RunKind kind, const std::vector<std::string>& args) {
    const RunCommandLine line = ParseRunCommandLine(kind, args);
    EXPECT_EQ(line.action, Action::Run) << line.error;
    return line.options;
}

std::string LineOf(const RunOptions& o) {
    return o.port + " " + o.baud + "," + o.parity + "," + o.databits + (o.verbose ? " verbose" : "");
}

// The short forms and every way of giving a value mean what the long forms mean.
TEST(RunOptions, ShortFormsAreTheLongForms) {
    const std::vector<std::vector<std::string>> ways = {
        {"--baud", "9600", "--parity", "E", "--databits", "7", "--port", "X", "--verbose"},
        {"-b", "9600", "-p", "E", "-d", "7", "--port", "X", "-v"},
        {"-b9600", "-pE", "-d7", "--port=X", "-v"},
        {"--baud=9600", "--parity=E", "--databits=7", "--port", "X", "--verbose"},
        {"-vb", "9600", "-pE", "-d", "7", "--port", "X"},
        {"--port", "X", "-b", "1200", "-b", "9600", "-p", "E", "-d", "7", "-v", "--"},
    };
    for (const RunKind kind : {RunKind::Send, RunKind::Receive}) {
        for (const auto& args : ways) {
            EXPECT_EQ(LineOf(Options(kind, args)), "X 9600,E,7 verbose") << args.front();
        }
    }
}

TEST(RunOptions, VersionAndHelpAndTheEndOfTheOptions) {
    const struct {
        RunKind kind;
        std::vector<std::string> args;
        Action action;
        std::string error;
    } cases[] = {
        {RunKind::Send, {"--version"}, Action::Version, ""},
        {RunKind::Receive, {"-V"}, Action::Version, ""},
        {RunKind::Send, {"-V", "-h"}, Action::Help, ""},
        {RunKind::Send, {"-hV"}, Action::Help, ""},
        {RunKind::Send, {"-V", "--bogus"}, Action::Error, "unknown option --bogus"},
        {RunKind::Send, {"--version=1"}, Action::Error, "--version takes no value"},
        {RunKind::Send, {"--port", "p", "--"}, Action::Run, ""},
        {RunKind::Send,
         {"--port", "p", "--", "--count", "3"},
         Action::Error,
         "unexpected argument \"--count\""},
        {RunKind::Receive, {"--", "--help"}, Action::Error, "unexpected argument \"--help\""},
        // Long names are never shortened; a near miss says what it likely meant.
        {RunKind::Send,
         {"--port", "p", "--bau", "9600"},
         Action::Error,
         "unknown option --bau (did you mean --baud?)"},
        {RunKind::Send,
         {"--port", "p", "--intervall", "1"},
         Action::Error,
         "unknown option --intervall (did you mean --interval?)"},
        {RunKind::Receive, {"--port", "p", "--coutn", "3"}, Action::Error, "unknown option --coutn"},
        {RunKind::Send, {"--port", "p", "-x"}, Action::Error, "unknown option -x"},
        {RunKind::Send, {"--port", "p", "-b"}, Action::Error, "-b needs a value"},
        {RunKind::Send, {"--port", "p", "-p", "n"}, Action::Error, "--parity: N, E or O, not \"n\""},
        {RunKind::Receive, {"--port", "p", "-b", ""}, Action::Error, "--baud needs a value"},
    };
    for (const auto& c : cases) {
        const RunCommandLine line = ParseRunCommandLine(c.kind, c.args);
        EXPECT_EQ(line.action, c.action) << c.args.front() << ": " << line.error;
        EXPECT_EQ(line.error, c.error) << c.args.front();
    }
}

// Every word a table offers (for the completion) is taken, and a near word is refused naming the
// option, so the table and the checks cannot drift apart.
TEST(RunOptions, EveryWordOfTheTableIsTaken) {
    for (const RunKind kind : {RunKind::Send, RunKind::Receive}) {
        for (const Option& option : RunOptionTable(kind)) {
            for (const std::string_view word : option.words) {
                const std::string name = "--" + std::string(option.name);
                SCOPED_TRACE(std::string(RunKindName(kind)) + " " + name + " " + std::string(word));
                // An echo in lines, for the options that shape them; "=" for the value of every option.
                std::vector<std::string> args{"--virtual"};
                if (option.name == "pace")
                    args = {"--listen", "0"};  // a network line's
                if (kind == RunKind::Receive)
                    args = {"--virtual", "--echo", "hex"};
                args.push_back(name + "=" + std::string(word));
                EXPECT_EQ(ParseRunCommandLine(kind, args).action, Action::Run);
                args.back() += "x";
                const RunCommandLine near = ParseRunCommandLine(kind, args);
                EXPECT_EQ(near.action, Action::Error);
                EXPECT_TRUE(near.error.starts_with(name + ": ")) << near.error;
            }
        }
    }
}

TEST(MissingDisplay, OnlyWhenNothingCouldShowTheWindow) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> toolkitArgs;
        bool missing;
    };
    const std::vector<Case> cases = {
        {{}, {}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, true},
        {{{"DISPLAY", ":0"}}, {}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {{}, {"-platform", "offscreen"}, false},
        {{}, {"--platform=vnc"}, false},
        {{}, {"-style", "fusion"}, true},
    };
    for (const Case& c : cases) {
        const auto env = [&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        const auto message = MissingDisplayMessage(c.toolkitArgs, "send|receive", env);
        EXPECT_EQ(message.has_value(), c.missing)
            << c.env.size() << " variables, " << c.toolkitArgs.size() << " args";
        if (message) {
            EXPECT_NE(message->find("needs a display"), std::string::npos);
            EXPECT_NE(message->find("quelt send|receive run without one"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace quelt
