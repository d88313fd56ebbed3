#include "reader/read_command.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "cli/usage.h"
#include "reader/identify_run.h"
#include "reader/read_capture.h"
#include "reader/read_line_run.h"
#include "reader/read_options.h"
#include "session/control_lines.h"
#include "session/stop_signals.h"

namespace quelt {

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "quelt read: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

int RunRead(const std::vector<std::string>& args) {
    const std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    const ReadCommand command = ParseReadOptions(rest);
    switch (command.action) {
        case ReadCommand::Action::Help:
            std::fputs(ReadUsageText().c_str(), stdout);
            return 0;
        case ReadCommand::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case ReadCommand::Action::Error:
            return ReportUsageError("quelt read", command.error);
        case ReadCommand::Action::Run:
            break;
    }
    const ReadOptions& options = command.options;
    if (options.control) {
        if (const std::string problem = ControlInputProblem(); !problem.empty()) {
            Say("Cannot read control lines from standard input: " + problem);
            return kUsageStatus;
        }
    }
    // A reader of standard output that goes away (| head) fails the next write, which ends the run.
    std::signal(SIGPIPE, SIG_IGN);
    if (!options.replay.empty())
        return options.identify ? IdentifyCapture(options, Say) : ReadCaptureRun(options, Say);

    std::string programName = args.empty() ? std::string("quelt") : args.front();
    int toolkitArgc = 1;
    char* toolkitArgv[] = {programName.data(), nullptr};
    QCoreApplication app(toolkitArgc, toolkitArgv);
    QCoreApplication::setApplicationName(QStringLiteral("quelt"));

    if (options.identify) {
        IdentifyRun identify(options, Say);
        StopSignals stopSignals([&identify](int) { identify.stop(); });
        identify.start();
        return QCoreApplication::exec();
    }
    ReadLineRun run(options, Say);
    StopSignals stopSignals([&run](int) { run.stop(); });
    run.start();
    return QCoreApplication::exec();
}

}  // namespace quelt
