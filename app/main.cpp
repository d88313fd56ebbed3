// The program: a sub-command runs with no window; otherwise the command line is read and the one
// window opens on the chosen devices.

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/display_check.h"
#include "app/stop_signals.h"
#include "app/sub_commands.h"
#include "app/unload_at_exit.h"
#include "core/form.h"
#include "log/log_directory.h"
#include "log/time_text.h"
#include "serial/mscomm.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
    using namespace quelt;

    // Before any thread exists, so that every thread leaves the stop signals to the event loop.
    StopSignals::BlockInProcess();

    const std::vector<std::string> args(argv, argv + argc);
    if (const SubCommand* sub = FindSubCommand(args)) {
        std::vector<std::string> subArgs{args.front()};
        subArgs.insert(subArgs.end(), args.begin() + 2, args.end());
        return sub->run(subArgs);
    }

    // Read before the toolkit starts, so --help and --version work without a display.
    const CommandLine line = ParseCommandLine(args);
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs((UsageText() + SubCommandsHelp()).c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::puts("quelt " QUELT_VERSION);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "quelt: %s\n", line.error.c_str());
            if (line.error.find("--help") == std::string::npos) {
                std::fputs("Try 'quelt --help' for more information.\n", stderr);
            }
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    if (const auto message = MissingDisplayMessage(line.rest, SubCommandNames())) {
        std::fprintf(stderr, "quelt: %s\n", message->c_str());
        return 1;
    }

    // The toolkit gets the program name and whatever the command line left for it.
    std::vector<std::string> toolkitArgs{args.empty() ? std::string("quelt") : args.front()};
    toolkitArgs.insert(toolkitArgs.end(), line.rest.begin(), line.rest.end());
    std::vector<char*> toolkitArgv;
    for (std::string& arg : toolkitArgs) {
        toolkitArgv.push_back(arg.data());
    }
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgs.size());

    QApplication app(toolkitArgc, toolkitArgv.data());
    QApplication::setApplicationName(QStringLiteral("quelt"));
    QApplication::setApplicationVersion(QStringLiteral(QUELT_VERSION));

    MSComm comm(line.map);
    comm.setObjectName(QStringLiteral("MSComm1"));
    const std::string programDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    Form1 form(comm, CurrentLocalTime, ResolveLogDirectory(programDir));
    MainWindow window(form);
    // A stop signal closes the window as its close box does; the display going away ends the
    // program from inside the toolkit, and the unload runs on the way out.
    StopSignals stops([&window](int) {
        window.close();
        QCoreApplication::exit(0);
    });
    UnloadAtExit unloadAtExit([&form] { form.Form_Unload(); });
    window.showCentred();
    return app.exec();
}
