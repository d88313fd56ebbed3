// The program: reads the command line, then opens the one window on the chosen devices.

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/scale_run.h"
#include "core/form.h"
#include "log/log_directory.h"
#include "log/time_text.h"
#include "serial/mscomm.h"
#include "ui/main_window.h"

int main(int argc, char* argv[]) {
    using namespace quelt;

    if (argc > 1 && std::string_view(argv[1]) == "scale")
        return ScaleMain(argc, argv);
    // Read before the toolkit starts, so --help and --version work without a display.
    const std::vector<std::string> args(argv, argv + argc);
    const CommandLine line = ParseCommandLine(args);
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(UsageText().c_str(), stdout);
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
    window.showCentred();
    return app.exec();
}
