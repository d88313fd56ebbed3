#include "launcher/window_command.h"

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command_line.h"
#include "cli/sub_commands.h"
#include "core/form.h"
#include "launcher/com_router.h"
#include "launcher/unload_at_exit.h"
#include "launcher/window_answer.h"
#include "log/log_directory.h"
#include "log/time_text.h"
#include "serial/mscomm.h"
#include "session/stop_signals.h"
#include "ui/main_window.h"

namespace quelt {

namespace {

struct WindowControl {
    std::unique_ptr<QObject> owner;
    CommControl* comm = nullptr;
    ComRouter* router = nullptr;  // set when some COM number is a virtual port or the network line
};

bool AnySet(const std::array<std::optional<std::string>, 4>& texts) {
    return std::any_of(texts.begin(), texts.end(), [](const auto& text) { return text.has_value(); });
}

WindowControl MakeControl(const CommandLine& line) {
    WindowControl made;
    if (AnySet(line.virtualLinks) || AnySet(line.netDevices)) {
        auto router = std::make_unique<ComRouter>(line.map, line.virtualLinks, line.netDevices);
        made.router = router.get();
        made.comm = router.get();
        made.owner = std::move(router);
    } else {
        auto comm = std::make_unique<MSComm>(line.map);
        comm->setObjectName(QStringLiteral("MSComm1"));
        made.comm = comm.get();
        made.owner = std::move(comm);
    }
    return made;
}

}  // namespace

int RunWindow(const std::vector<std::string>& args) {
    // Read before the toolkit starts, so --help and --version work without a display.
    const CommandLine line = ParseWindowCommandLine(args);
    if (const auto status = AnswerBeforeWindow(line))
        return *status;

    // The toolkit gets the program name and whatever the command line left for it.
    std::vector<std::string> toolkitArgs{args.empty() ? std::string("quelt") : args.front()};
    toolkitArgs.insert(toolkitArgs.end(), line.rest.begin(), line.rest.end());
    std::vector<char*> toolkitArgv;
    for (std::string& arg : toolkitArgs)
        toolkitArgv.push_back(arg.data());
    toolkitArgv.push_back(nullptr);
    int toolkitArgc = static_cast<int>(toolkitArgs.size());

    QApplication app(toolkitArgc, toolkitArgv.data());
    QApplication::setApplicationName(QStringLiteral("quelt"));
    QApplication::setApplicationVersion(QStringLiteral(QUELT_VERSION));
    // Wayland compositors find the window's icon and name through its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUELT_APP_ID));

    WindowControl control = MakeControl(line);
    const std::string programDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    // An installed program logs into the user's data directory, a build tree or a portable copy
    // beside itself.
    Form1 form(*control.comm, CurrentLocalTime,
               ResolveLogDirectory(programDir, {QUELT_INSTALL_BINDIR, QUELT_WINDOW_DIR}));
    if (ComRouter* router = control.router) {
        // The far end's settings show beside the port in the status bar, which the next pass shows.
        router->onSettingsMismatch = [&form, router](std::int16_t com, const std::string& message) {
            std::fprintf(stderr, "quelt: COM %d: %s\n", com, message.c_str());
            if (form.state.comPort == com)
                form.state.devicePath = router->describe(com);
        };
        // The network line's hosts and connection, the same way.
        router->onNotice = [](std::int16_t com, const std::string& message) {
            std::fprintf(stderr, "quelt: COM %d: %s\n", com, message.c_str());
        };
        router->onStatusChanged = [&form, router](std::int16_t com) {
            if (form.state.comPort == com)
                form.state.devicePath = router->describe(com);
        };
    }
    MainWindow window(form);
    if (control.router) {
        for (std::size_t i = 0; i < line.virtualLinks.size(); ++i) {
            if (!line.virtualLinks[i] && !line.netDevices[i])
                continue;
            // Told once for scripts; the status bar shows it while the COM number is selected.
            const auto n = static_cast<std::int16_t>(i + 1);
            std::fprintf(stderr, "quelt: COM %d: %s\n", n, control.router->describe(n).c_str());
        }
        if (const std::string problems = control.router->problems(); !problems.empty()) {
            std::fprintf(stderr, "quelt: %s\n", problems.c_str());
            form.state.error = problems;  // one message box, from the next pass
        }
    }
    // A stop signal closes the window as its close box does; the display going away ends the
    // program from inside the toolkit, and the unload runs on the way out.
    StopSignals stops([&window](int) {
        window.close();
        QCoreApplication::exit(0);
    });
    UnloadAtExit unloadAtExit([&form] { form.Form_Unload(); });
    window.showCentred();
    return QApplication::exec();
}

}  // namespace quelt
