#include "app/run_command.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/headless_run.h"
#include "app/input_cap.h"
#include "app/locale_text.h"
#include "app/stop_signals.h"
#include "core/form.h"
#include "log/receive_log.h"
#include "log/time_text.h"
#include "serial/comm_error.h"
#include "serial/mscomm.h"
#include "serial/virtual_port.h"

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
    std::unique_ptr<QObject> owner;  // the control as a QObject, so it dies on this thread
    CommControl* comm = nullptr;
    RunPort port;
};

Control MakeControl(const RunOptions& options) {
    Control made;
    if (options.virtualPort) {
        auto port = std::make_unique<VirtualPort>(options.link);
        VirtualPort* raw = port.get();
        made.port.description = "a virtual port";
        made.port.farEndPath = raw->devicePath();
        if (!options.link.empty())
            made.port.farEndPath += " (" + raw->slavePath() + ")";
        made.port.pendingOutput = [raw] { return raw->pendingOutput(); };
        made.port.unreadByFarEnd = [raw] { return raw->unreadByFarEnd(); };
        made.port.discardUnsent = [raw] { return raw->discardUnsent(); };
        made.port.lastHandedOn = [raw] { return raw->lastHandedOn(); };
        raw->onSettingsMismatch = [](const std::string& message) {
            std::fprintf(stderr, "quelt: %s\n", message.c_str());
        };
        made.comm = raw;
        made.owner = std::move(port);
        return made;
    }
    // Every COM number names the one device, so the start-up probe of COM 4 to COM 1 touches nothing else.
    ComMap map;
    map.devices.fill(options.port);
    auto port = std::make_unique<MSComm>(map);
    MSComm* raw = port.get();
    made.port.description = options.port;
    made.port.pendingOutput = [raw] { return raw->pendingOutput(); };
    made.port.discardOutput = [raw] { raw->discardOutput(); };
    made.comm = raw;
    made.owner = std::move(port);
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

}  // namespace

int RunWithoutWindow(RunKind kind, const std::vector<std::string>& args) {
    const std::string name = "quelt " + std::string(RunKindName(kind));
    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    const RunCommandLine line = ParseRunCommandLine(kind, rest);
    switch (line.action) {
        case RunCommandLine::Action::Help:
            std::fputs(RunUsageText(kind).c_str(), stdout);
            return 0;
        case RunCommandLine::Action::Error:
            std::fprintf(stderr, "%s: %s\n", name.c_str(), line.error.c_str());
            return 2;
        case RunCommandLine::Action::Run:
            break;
    }
    RunOptions options = line.options;
    TakeWeightAsTyped(name, options);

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
        control = MakeControl(options);
    } catch (const CommError& e) {
        std::fprintf(stderr, "quelt: cannot make the virtual port: %s\n", e.what());
        return 1;
    }
    std::optional<InputCap> cap;
    CommControl* comm = control.comm;
    if (options.bytes) {
        cap.emplace(*control.comm, *options.bytes);
        comm = &*cap;
    }
    const LogTarget log = LogTargetOf(options);
    Form1 form(*comm, CurrentLocalTime, log.directory);
    HeadlessRun run(form, *comm, options, control.port, log.fileName,
                    LogFilePath(log.directory, LogFileName(log.fileName)));
    StopSignals stops([&run](int signal) { run.stop(signal); });
    QMetaObject::invokeMethod(
        &run, [&run] { run.start(); }, Qt::QueuedConnection);
    QCoreApplication::exec();
    return run.exitCode();
}

}  // namespace quelt
