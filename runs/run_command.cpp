#include "runs/run_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/locale_text.h"
#include "cli/script_steps.h"
#include "cli/usage.h"
#include "core/form.h"
#include "log/receive_log.h"
#include "log/replay_source.h"
#include "log/time_text.h"
#include "net/line_factory.h"
#include "runs/headless_run.h"
#include "runs/input_cap.h"
#include "runs/receive_tap.h"
#include "runs/replay_run.h"
#include "runs/send_script.h"
#include "serial/comm_error.h"
#include "session/control_lines.h"
#include "session/stop_signals.h"

namespace quelt {

namespace {

struct LogTarget {
    std::string directory;
    std::string fileName;  // for the file-name box
};

// --log is taken relative to the current directory, and so is its default, the window's file name.
LogTarget LogTargetOf(const RunOptions& options) {
    const std::filesystem::path path =
        std::filesystem::absolute(options.log.empty() ? "logfile.txt" : options.log);
    return {path.parent_path().string(), path.filename().string()};
}

struct Control {
    std::unique_ptr<LineControl> owner;
    CommControl* comm = nullptr;
    RunPort port;
};

void PrintLine(const std::string& name, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
}

// The line: a device for --port PATH, a virtual port for --virtual, on the network a client for
// --port tcp:, socket:// or rfc2217://, a server for --listen. The comings and goings of hosts are
// told with --verbose, what a user must know always.
Control MakeControl(const RunOptions& options, const std::string& name) {
    LineChoice choice;
    choice.port = !options.listen.empty() ? "listen:" + options.listen
                  : options.virtualPort   ? ""
                                          : options.port;
    choice.link = options.link;
    choice.rfc2217Server = options.rfc2217;
    choice.paced = options.paced;
    std::unique_ptr<LineControl> line = MakeLine(choice);
    LineControl* raw = line.get();
    Control made;
    // For messages: the line as the command line gave it, a server by the address it listens on.
    made.port.lineName = choice.port.empty()  ? "the virtual port"
                         : raw->servesHosts() ? raw->devicePath()
                                              : choice.port;
    made.port.pendingOutput = [raw] { return raw->pendingOutput(); };
    made.port.discardUnsent = [raw] { return raw->discardUnsent(); };
    made.port.discardOutput = [raw] { raw->discardOutput(); };
    made.port.description = raw->devicePath();
    if (raw->servesHosts()) {
        made.port.description = "the network";
        const std::string speaking = options.rfc2217 ? " (RFC 2217)" : "";
        made.port.reachedAt = [raw, speaking] { return "listening on " + raw->listeningOn() + speaking; };
        // A stream counts as delivered once the host furthest behind has it.
        made.port.pendingOutput = [raw] {
            std::int64_t most = 0;
            for (const LineHost& host : raw->hosts())
                most = std::max(most, host.waiting);
            return most;
        };
        // What goes out while no host is there reaches no one: skipped, and counted so.
        raw->setSkippedWithNoHost(true);
        made.port.noReader = "no host connected";
    } else if (choice.port.empty()) {
        made.port.description = "a virtual port";
        made.port.farEndPath = raw->devicePath();
        if (!options.link.empty())
            made.port.farEndPath += " (" + raw->slavePath() + ")";
        made.port.unreadByFarEnd = [raw] { return raw->unreadByFarEnd(); };
        made.port.lastHandedOn = [raw] { return raw->lastHandedOn(); };
        made.port.noReader = "no far end on the port";
    }
    made.port.hasReader = [raw] { return raw->hasReader(); };
    raw->onNotice = [name, verbose = options.verbose](LineNotice kind, const std::string& message) {
        if (verbose || kind == LineNotice::Problem)
            PrintLine(name, message);
    };
    raw->onSettingsMismatch = [name](const std::string& message) { PrintLine(name, message); };
    made.comm = raw;
    made.owner = std::move(line);
    return made;
}

// The weight box takes what is typed as Latin-1, one "?" for a character outside it; the argument
// is the locale's text, so it is taken the same way and the replacement told once.
void TakeWeightAsTyped(const std::string& name, RunOptions& options) {
    LocaleText::Latin1 taken = LocaleText().toLatin1(options.weight);
    options.weight = std::move(taken.bytes);
    if (taken.replaced == 0)
        return;
    const bool one = taken.replaced == 1;
    std::fprintf(stderr, "%s: --weight: %zu %s outside Latin-1 %s sent as \"?\", as the window sends %s\n",
                 name.c_str(), taken.replaced, one ? "character" : "characters", one ? "is" : "are",
                 one ? "it" : "them");
}

// What a send run reads besides its options, read and checked whole before anything opens.
struct SendInputs {
    std::optional<ReplaySource> replay;
    std::optional<std::vector<scale::TimedStep>> script;  // --script, or none for --control alone
    std::optional<int> status;                            // set: the program ends with it
};

SendInputs ReadSendInputs(const std::string& name, RunOptions& options) {
    SendInputs in;
    const auto refuse = [&](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
        in.status = kUsageStatus;
        return std::move(in);
    };
    if (!options.replay.empty()) {
        ReplayReader reader(options.replay, options.block);
        if (const WholeRead read = ReadWhole(reader); read.end == WholeRead::End::Stopped) {
            std::fprintf(stderr, "%s: ended by %s while waiting for the replay %s\n", name.c_str(),
                         StopSignalName(read.signal), options.replay.c_str());
            in.status = 0;
            return in;
        } else if (read.end == WholeRead::End::Failed && reader.reason().empty()) {
            return refuse(options.replay + ": cannot be read: " + read.reason);
        }
        ReplayLoad load = reader.take();
        if (!load.source)
            return refuse(options.replay + ": " + load.error);
        if (load.source->kind == ReplaySource::Kind::kLogBlock && options.speed)
            return refuse("--speed: " + options.replay +
                          " is a receive log, whose block has no timing: it goes at the line's rate");
        if (const std::string refused = TakeReplayLine(options, *load.source, options.replay);
            !refused.empty())
            return refuse(refused);
        if (const std::string refused = ReplayReachProblem(*load.source, options, options.replay);
            !refused.empty())
            return refuse(refused);
        in.replay = std::move(load.source);
    }
    if (options.control) {
        if (const std::string problem = ControlInputProblem(); !problem.empty())
            return refuse("Cannot read control lines from standard input: " + problem);
    }
    if (!options.script.empty()) {
        ScriptSteps loaded = LoadScriptSteps(name, options.script, scale::StepWords::kSend);
        if (!loaded.steps) {
            in.status = loaded.status;
            return in;
        }
        in.script = std::move(loaded.steps);
    }
    return in;
}

// What wrote a capture: the program, its version and the command line.
std::string CaptureAuthor(const std::vector<std::string>& args) {
    std::string by = VersionText();
    while (!by.empty() && by.back() == '\n')
        by.pop_back();
    by += " receive";
    for (std::size_t i = 1; i < args.size(); ++i)
        by += " " + args[i];
    return by;
}

std::unique_ptr<ReceiveTap> MakeTap(const RunOptions& options, const std::vector<std::string>& args) {
    if (options.kind != RunKind::Receive || (options.echo == EchoMode::None && options.capture.empty()))
        return nullptr;
    TapSetup setup;
    setup.echo = options.echo;
    setup.timestamps = options.timestamps;
    setup.split = options.split;
    setup.capturePath =
        options.capture.empty() ? std::string() : std::filesystem::absolute(options.capture).string();
    setup.header.line = BuildSettings(options.baud, options.parity, options.databits);
    setup.header.by = CaptureAuthor(args);
    return std::make_unique<ReceiveTap>(std::move(setup));
}

int RunReplay(Control& control, const RunOptions& options, ReplaySource source) {
    ReplayRun run(*control.comm, control.port, options, std::move(source));
    StopSignals stops([&run](int signal) { run.stop(signal); });
    QMetaObject::invokeMethod(
        &run, [&run] { run.start(); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    return run.exitCode();
}

}  // namespace

int RunWithoutWindow(RunKind kind, const std::vector<std::string>& args) {
    const std::string name = "quelt " + std::string(RunKindName(kind));
    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    const RunCommandLine line = ParseRunCommandLine(kind, rest);
    switch (line.action) {
        case RunCommandLine::Action::Help:
            std::fputs(RunUsageText(kind).c_str(), stdout);
            return 0;
        case RunCommandLine::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case RunCommandLine::Action::Error:
            return ReportUsageError(name, line.error);
        case RunCommandLine::Action::Run:
            break;
    }
    RunOptions options = line.options;
    TakeWeightAsTyped(name, options);
    SendInputs inputs;
    if (kind == RunKind::Send) {
        inputs = ReadSendInputs(name, options);
        if (inputs.status)
            return *inputs.status;
    }

    std::string program = args.empty() ? std::string("quelt") : args.front();
    char* argv[] = {program.data(), nullptr};
    int argc = 1;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quelt"));
    // A reader of --echo that goes away ends the run as a stop signal does, which the failed write
    // tells; the signal would end the program before the block is complete.
    std::signal(SIGPIPE, SIG_IGN);

    Control control;
    try {
        control = MakeControl(options, name);
    } catch (const CommError& e) {
        std::fprintf(stderr, "%s: cannot make the %s: %s\n", name.c_str(),
                     options.virtualPort ? "virtual port" : "network line", e.what());
        return 1;
    }
    if (inputs.replay)
        return RunReplay(control, options, std::move(*inputs.replay));

    std::optional<InputCap> cap;
    CommControl* comm = control.comm;
    if (options.bytes) {
        cap.emplace(*control.comm, *options.bytes);
        comm = &*cap;
    }
    const LogTarget log = LogTargetOf(options);
    Form1 form(*comm, CurrentLocalTime, log.directory);
    form.setLineName(control.port.lineName);
    HeadlessRun run(form, *comm, options, control.port, log.fileName,
                    LogFilePath(log.directory, LogFileName(log.fileName)));
    StopSignals stops([&run](int signal) { run.stop(signal); });

    // A send run whose weight a script or control lines move.
    std::unique_ptr<SendScript> script;
    std::unique_ptr<ControlLines> controlLines;
    if (inputs.script || options.control) {
        scale::SendWeightConfig config;
        config.initialText = options.weight;
        script = std::make_unique<SendScript>(
            config, std::move(inputs.script).value_or(std::vector<scale::TimedStep>{}), options.verbose,
            [name](const std::string& text) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), text.c_str());
            });
        script->onEnd = [&run] { run.endAsAsked(); };
        run.setWeightBox([&script](std::int64_t ms) { return script->weightAt(ms); });
    }
    if (options.control) {
        controlLines = std::make_unique<ControlLines>(STDIN_FILENO);
        controlLines->onLine = [&script, &run](const std::string& text, int number) {
            script->control(text, number, run.runMs());
        };
        controlLines->onRefused = [&script](int number, const std::string& reason) {
            script->controlRefused(number, reason);
        };
        controlLines->onEnd = [&script](const std::string& error) { script->controlEnded(error); };
    }

    // The capture and the echo; the capture's file is made (or refused) before the port opens, and
    // its times count from here.
    std::unique_ptr<ReceiveTap> tap;
    try {
        tap = MakeTap(options, args);
    } catch (const LogError& e) {
        std::fprintf(stderr, "%s: Cannot open the capture %s\n", name.c_str(), e.what());
        return 1;
    }
    run.setTap(tap.get());
    QMetaObject::invokeMethod(
        &run, [&run] { run.start(); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    return run.exitCode();
}

}  // namespace quelt
