#include "simulator/scale_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/script_steps.h"
#include "cli/usage.h"
#include "scale/modbus_map.h"
#include "scale/script.h"
#include "session/control_lines.h"
#include "session/qt_session_timers.h"
#include "session/script_file.h"
#include "session/stop_signals.h"
#include "simulator/scale_line.h"
#include "simulator/scale_options.h"

namespace quelt {

namespace {

void SayOnStandardError(const std::string& text) {
    std::fprintf(stderr, "quelt scale: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

ScaleSessionSetup ScaleSessionSetupOf(const ScaleOptions& options, std::vector<scale::TimedStep> script) {
    ScaleSessionSetup setup;
    setup.engine = EngineConfigFor(options, ScaleLineSettings(options));
    setup.engine.options.modbusUnit = options.modbusUnit;
    setup.script = std::move(script);
    setup.settings = ScaleLineSettings(options);
    setup.device = options.virtualPort ? "the virtual port" : ScaleLineDevice(options);
    setup.verbose = options.verbose;
    return setup;
}

ScaleSession::LineMaker ScaleLineMaker(const ScaleOptions& options) {
    LineChoice choice{ScaleLineDevice(options), options.link, ScaleLineSettings(options), options.rfc2217,
                      options.paced};
    return [choice]() -> std::unique_ptr<SessionLine> { return std::make_unique<ScaleLine>(choice); };
}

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
        case ScaleCommand::Action::Version:
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        case ScaleCommand::Action::Error:
            return ReportUsageError("quelt scale", command.error);
        case ScaleCommand::Action::Run:
            break;
    }
    const ScaleOptions& options = command.options;

    // Standard input is the control input: one that cannot be read is a wrong command line.
    if (options.control) {
        if (const std::string problem = ControlInputProblem(); !problem.empty()) {
            std::fprintf(stderr, "quelt scale: Cannot read control lines from standard input: %s\n",
                         problem.c_str());
            return kUsageStatus;
        }
    }

    // The script is read whole and checked before anything opens: a refused line starts nothing.
    std::vector<scale::TimedStep> script;
    if (!options.scriptPath.empty()) {
        ScriptSteps loaded = LoadScriptSteps("quelt scale", options.scriptPath, scale::StepWords::kScale);
        if (!loaded.steps)
            return loaded.status;
        script = std::move(*loaded.steps);
    }

    // The register map too: a refused line starts nothing.
    std::shared_ptr<const scale::ModbusMap> modbusMap;
    if (!options.modbusMapPath.empty()) {
        const ScriptFile file = ReadScriptFile(options.modbusMapPath);
        if (file.result != ScriptFile::Result::Read) {
            if (file.result == ScriptFile::Result::Stopped)
                return 0;
            std::fprintf(stderr, "quelt scale: Cannot read the Modbus map %s: %s\n",
                         options.modbusMapPath.c_str(), file.reason.c_str());
            return kUsageStatus;
        }
        scale::ModbusMapParse parsed = scale::ParseModbusMap(file.text);
        if (!parsed.map) {
            std::fprintf(stderr, "quelt scale: %s: %s\n", options.modbusMapPath.c_str(),
                         parsed.ErrorText().c_str());
            return kUsageStatus;
        }
        modbusMap = std::make_shared<const scale::ModbusMap>(std::move(*parsed.map));
    }

    // The toolkit sees the program name only: every argument here is ours.
    std::string programName = args.front();
    int toolkitArgc = 1;
    char* toolkitArgv[] = {programName.data(), nullptr};
    QCoreApplication app(toolkitArgc, toolkitArgv);
    QCoreApplication::setApplicationName(QStringLiteral("quelt"));

    ScaleSessionSetup setup = ScaleSessionSetupOf(options, std::move(script));
    setup.engine.options.modbusMap = modbusMap;
    ScaleSession session(std::move(setup), ScaleLineMaker(options), std::make_unique<QtSessionTimers>(),
                         SayOnStandardError);
    session.onDone = [](int status) { QCoreApplication::exit(status); };
    // A second signal while the output drains stops the wait.
    StopSignals stopSignals([&session](int signal) { session.stop(StopSignalName(signal)); });
    stopSignals.onRepeat = [&session](int signal) { session.stop(StopSignalName(signal)); };

    std::unique_ptr<ControlLines> control;
    if (options.control) {
        control = std::make_unique<ControlLines>(STDIN_FILENO);
        control->onLine = [&session](const std::string& line, int number) { session.control(line, number); };
        control->onRefused = [&session](int number, const std::string& reason) {
            session.controlRefused(number, reason);
        };
        control->onEnd = [&session](const std::string& error) { session.controlEnded(error); };
    }

    session.start();
    return QCoreApplication::exec();
}

}  // namespace quelt
