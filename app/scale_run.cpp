#include "app/scale_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/control_lines.h"
#include "app/scale_options.h"
#include "app/scale_session.h"
#include "app/stop_signals.h"
#include "scale/script.h"

namespace quelt {

namespace {

constexpr int kUsage = 2;

int UsageError(const std::string& message) {
    std::fprintf(stderr, "quelt scale: %s\nTry 'quelt scale --help' for more information.\n",
                 message.c_str());
    return kUsage;
}

// The script file, or the reason it cannot be read.
bool ReadFile(const std::string& path, std::string& text, std::string& reason) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace

int RunScale(const std::vector<std::string>& subArgs) {
    // The options as the whole command line has them: the program, "scale", then the rest.
    std::vector<std::string> args{subArgs.empty() ? std::string("quelt") : subArgs.front(), "scale"};
    if (!subArgs.empty())
        args.insert(args.end(), subArgs.begin() + 1, subArgs.end());
    const ScaleCommand command = ParseScaleOptions(args);
    switch (command.action) {
        case ScaleCommand::Action::Help:
            std::fputs(ScaleUsageText().c_str(), stdout);
            return 0;
        case ScaleCommand::Action::Error:
            return UsageError(command.error);
        case ScaleCommand::Action::Run:
            break;
    }
    const ScaleOptions& options = command.options;

    // The script is read whole and checked before anything opens: a refused line starts nothing.
    std::vector<scale::TimedStep> script;
    if (!options.scriptPath.empty()) {
        std::string text;
        std::string reason;
        if (!ReadFile(options.scriptPath, text, reason)) {
            std::fprintf(stderr, "quelt scale: Cannot read the script %s: %s\n", options.scriptPath.c_str(),
                         reason.c_str());
            return kUsage;
        }
        scale::ScriptParse parsed = scale::ParseScript(text);
        if (parsed.error) {
            std::fprintf(stderr, "quelt scale: %s: %s\n", options.scriptPath.c_str(),
                         parsed.error->Text().c_str());
            return kUsage;
        }
        script = std::move(parsed.steps);
    }

    // The toolkit sees the program name only: every argument here is ours.
    std::string programName = args.front();
    int toolkitArgc = 1;
    char* toolkitArgv[] = {programName.data(), nullptr};
    QCoreApplication app(toolkitArgc, toolkitArgv);
    QCoreApplication::setApplicationName(QStringLiteral("quelt"));

    ScaleSession session(options, std::move(script));
    session.onDone = [](int status) { QCoreApplication::exit(status); };
    // A second signal while the output drains stops the wait.
    StopSignals stopSignals([&session](int signal) { session.stop(SignalName(signal)); });
    stopSignals.onRepeat = [&session](int signal) { session.stop(SignalName(signal)); };

    std::unique_ptr<ControlLines> control;
    if (options.control) {
        control = std::make_unique<ControlLines>(STDIN_FILENO);
        control->onLine = [&session](const std::string& line, int number) { session.control(line, number); };
    }

    session.start();
    return QCoreApplication::exec();
}

}  // namespace quelt
