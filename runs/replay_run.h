#pragma once
// "quelt send --replay FILE": what a capture holds, each chunk at its time from the start (scaled by
// --speed, again and again with --loop), or the stream of a receive log's block at the line's rate,
// over the same line as a send run. A chunk that comes due while the line still holds about a second
// of output is skipped whole and counted, as a send run's streams are. Bytes that arrive are taken
// and dropped. Standard error gets one line at the start and a summary at the end.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "log/replay_source.h"
#include "runs/headless_run.h"
#include "runs/run_options.h"
#include "serial/comm_control.h"
#include "serial/deadline_timer.h"
#include "serial/replay_schedule.h"
#include "session/far_end_drain.h"

namespace quelt {

// The line a replay runs at: the options the command line gave, the rest from the file (a capture's
// "line", a log block's settings) where quelt send can set them. Empty, or the usage error.
std::string TakeReplayLine(RunOptions& options, const ReplaySource& source, const std::string& path);
// The refusal of a capture that --speed would put further ahead than a replay waits
// (ReplaySchedule::kMaxDueNs): its first chunk beyond it, or with --loop its end line, named by line;
// empty when every time can be scheduled.
std::string ReplayReachProblem(const ReplaySource& source, const RunOptions& options,
                               const std::string& path);

class ReplayRun : public QObject {
public:
    // `comm` outlives the run; `options` give the file's path, the line, --speed, --loop,
    // --duration and --verbose.
    ReplayRun(CommControl& comm, RunPort port, RunOptions options, ReplaySource source,
              QObject* parent = nullptr);
    ~ReplayRun() override;

    // Opens the port and starts the replay; the run ends by itself (QCoreApplication::exit).
    void start();
    // A stop signal: what is not begun on the line is dropped, the piece on its way goes out.
    void stop(int signal);
    int exitCode() const { return failed_ ? 1 : 0; }

private:
    using Time = ReplaySchedule::Time;
    static Time Now();

    void pump();
    void noteSkips();
    std::int64_t waiting() const;
    void lost(const std::string& reason);
    void requestEnd(bool drain);
    void end();
    void closeAndExit();
    void printLine(const std::string& text) const;

    CommControl& comm_;
    RunPort port_;
    RunOptions options_;
    std::string description_;  // of the file, for the start line
    std::string settings_;
    std::string lineNote_;  // where the line comes from, when from the file
    ReplaySchedule schedule_;
    std::unique_ptr<DeadlineTimer> wake_;
    QTimer endTimer_;    // --duration
    QTimer drainTimer_;  // the last pieces reaching the far end
    FarEndDrain farEnd_;
    std::chrono::steady_clock::time_point endAsked_;
    std::chrono::steady_clock::time_point stopAt_;
    bool started_ = false;
    bool ending_ = false;
    bool drain_ = false;
    bool stopped_ = false;
    bool failed_ = false;
    std::int64_t handedOver_ = 0;  // bytes the line took
    std::int64_t discarded_ = 0;   // of those, dropped by a stop
    std::int64_t told_ = 0;        // skipped chunks named by --verbose
    std::chrono::steady_clock::time_point toldAt_{};
};

}  // namespace quelt
