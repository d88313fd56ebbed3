#include "simulator/fleet_run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <csignal>
#include <cstdio>
#include <memory>

#include "cli/option_help.h"
#include "cli/option_parser.h"
#include "cli/usage.h"
#include "scale/protocol_registry.h"
#include "session/control_lines.h"
#include "session/stop_signals.h"
#include "simulator/fleet.h"

namespace quelt {

namespace {

constexpr const char* kCommand = "quelt fleet";

const std::array kOptions{
    Option{.name = "control",
           .help = "control lines from standard input, one a line: the scale's name, or * for every "
                   "scale, then a step as quelt scale --control takes it (\"truck2 weight 1250\", "
                   "\"* fault hangup 2\"); a refused line is reported and ignored",
           .heading = ""},
    Option{.name = "check",
           .help = "read the fleet file and every script it names, say how many scales it holds, and "
                   "exit without opening anything"},
    Option{.name = "verbose",
           .letter = 'v',
           .help = "every scale as with quelt scale --verbose, each line led by the scale's name"},
    Option{.name = "help", .letter = 'h', .help = "show this text and exit"},
    Option{.name = "version", .letter = 'V', .help = "show the version and exit"},
};

void Say(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kCommand, text.c_str());
    std::fflush(stderr);
}

// Every scale holds a listening socket, or a device, and a connection for each of its hosts: a
// thousand scales need more descriptors than a shell's usual soft limit.
void RaiseDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

}  // namespace

OptionTable FleetOptionTable() {
    return kOptions;
}

std::string FleetUsageText() {
    const std::string protocol(scale::ProtocolRows().front().name);
    return std::string("Usage: quelt fleet [--control] [--check] [--verbose] FILE\n\n") +
           Wrapped(
               "Many scales in one process: FILE holds one scale a line, its name and then the "
               "options it would take on quelt scale (\"truck2 --protocol " +
               protocol +
               " --listen 4002 --weight 1250\"). Words are split at blanks; 'single' or \"double\" "
               "quotes keep blanks in a value (\\\" and \\\\ inside double quotes), nothing is "
               "expanded, and # starts a comment. A relative --script or --virtual=LINK path is taken "
               "from FILE's folder. A name is letters, digits, '.', '_' and '-'. A wrong line, a name "
               "twice, or two scales on one device, link or address is refused with its line number "
               "before anything opens.") +
           OptionsHelp(kOptions) + "\n" +
           Wrapped(
               "Each scale runs on its own, as quelt scale would, and its messages and summary are led "
               "by its name. A scale that ends (an \"end\" step, a lost line) ends alone. SIGHUP reads "
               "FILE again: scales added start, scales removed end, scales whose line or script "
               "changed and scales that had ended start afresh, the others run on untouched; a file "
               "that is refused changes nothing. SIGINT or SIGTERM ends every scale.") +
           "\n" +
           Wrapped(
               "Exit status: 0 at SIGINT or SIGTERM, or when every scale has ended well; 1 when a "
               "scale's line could not be opened or was lost; 2 for a wrong command line, a fleet "
               "file or script that cannot be read or is refused, or a standard input that --control "
               "cannot read.") +
           "\nExamples:\n  quelt fleet --check /etc/quelt/bench.fleet\n"
           "  quelt fleet --control bench.fleet\n";
}

int RunFleet(const std::vector<std::string>& subArgs) {
    bool help = false;
    bool version = false;
    bool control = false;
    bool check = false;
    bool verbose = false;
    std::vector<std::string> files;
    const std::vector<std::string> rest(subArgs.size() > 1 ? subArgs.begin() + 1 : subArgs.end(),
                                        subArgs.end());
    const ParsedOptions parsed = ParseOptions(kOptions, rest);
    for (const GivenOption& given : parsed.given) {
        if (given.option == nullptr)
            files.push_back(given.spelled);
        else if (given.is("help"))
            help = true;
        else if (given.is("version"))
            version = true;
        else if (given.is("control"))
            control = true;
        else if (given.is("check"))
            check = true;
        else if (given.is("verbose"))
            verbose = true;
    }
    if (parsed.refusal)
        return ReportUsageError(kCommand, parsed.refusal->message());
    if (help) {
        std::fputs(FleetUsageText().c_str(), stdout);
        return 0;
    }
    if (version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    if (files.size() != 1) {
        return ReportUsageError(
            kCommand, files.empty() ? "a fleet file is needed"
                                    : "one fleet file at a time: '" + files[1] + "' is one too many");
    }
    const std::string& path = files.front();
    if (control && !check) {
        if (const std::string problem = ControlInputProblem(); !problem.empty()) {
            Say("Cannot read control lines from standard input: " + problem);
            return kUsageStatus;
        }
    }

    FleetLoad load = LoadFleet(path);
    if (load.stoppedBy != 0) {
        Say(std::string("ended by ") + StopSignalName(load.stoppedBy) + " while waiting for " + path);
        return 0;
    }
    if (!load.error.empty()) {
        Say(load.error);
        return kUsageStatus;
    }
    if (check) {
        std::printf("%s: %zu %s\n", path.c_str(), load.entries.size(),
                    load.entries.size() == 1 ? "scale" : "scales");
        return 0;
    }
    RaiseDescriptorLimit();

    std::string programName = subArgs.empty() ? std::string("quelt") : subArgs.front();
    int toolkitArgc = 1;
    char* toolkitArgv[] = {programName.data(), nullptr};
    QCoreApplication app(toolkitArgc, toolkitArgv);
    QCoreApplication::setApplicationName(QStringLiteral("quelt"));

    Fleet fleet(path, verbose, Say);
    fleet.onDone = [](int status) { QCoreApplication::exit(status); };
    // SIGHUP reads the file again, as often as it comes; the first SIGINT or SIGTERM ends every
    // scale, and the next one ends them at once.
    const auto onSignal = [&fleet](int signal) {
        if (signal == SIGHUP)
            fleet.reload();
        else
            fleet.stop(StopSignalName(signal));
    };
    StopSignals stopSignals(onSignal);
    stopSignals.onRepeat = onSignal;

    std::unique_ptr<ControlLines> lines;
    if (control) {
        lines = std::make_unique<ControlLines>(STDIN_FILENO);
        lines->onLine = [&fleet](const std::string& line, int number) { fleet.control(line, number); };
        lines->onRefused = [&fleet](int number, const std::string& reason) {
            fleet.controlRefused(number, reason);
        };
        lines->onEnd = [&fleet](const std::string& error) { fleet.controlEnded(error); };
    }

    Say(std::to_string(load.entries.size()) + (load.entries.size() == 1 ? " scale" : " scales") + " from " +
        path);
    fleet.start(std::move(load.entries));
    return QCoreApplication::exec();
}

}  // namespace quelt
