#include "app/sub_command_runs.h"

#include "cli/usage.h"
#include "reader/read_command.h"
#include "reader/read_options.h"
#include "runs/run_command.h"
#include "simulator/fleet_run.h"
#include "simulator/scale_options.h"
#include "simulator/scale_run.h"

namespace quelt {

int RunSubCommand(const SubCommand& sub, const std::vector<std::string>& args) {
    switch (sub.id) {
        case SubCommandId::Send:
            return RunWithoutWindow(RunKind::Send, args);
        case SubCommandId::Receive:
            return RunWithoutWindow(RunKind::Receive, args);
        case SubCommandId::Scale:
            return RunScale(args);
        case SubCommandId::Fleet:
            return RunFleet(args);
        case SubCommandId::Read:
            return RunRead(args);
    }
    return kUsageStatus;
}

OptionTable SubCommandOptions(const SubCommand& sub) {
    switch (sub.id) {
        case SubCommandId::Send:
            return RunOptionTable(RunKind::Send);
        case SubCommandId::Receive:
            return RunOptionTable(RunKind::Receive);
        case SubCommandId::Scale:
            return ScaleOptionTable();
        case SubCommandId::Fleet:
            return FleetOptionTable();
        case SubCommandId::Read:
            return ReadOptionTable();
    }
    return {};
}

}  // namespace quelt
