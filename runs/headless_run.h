#pragma once
// The run with no window: a second front end over the same Form1 handlers and the same tick. It
// copies its options into the record as the window copies its widgets, runs every handler in the
// same pass (copy in, handler, show), and drives Timer1_Timer with a timer that fires when
// Timer1_due says, to the microsecond; standard error and standard output take the window's place.
// It shows no clock, so while nothing arrives no tick runs (unless --verbose counts the seconds).

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/form.h"
#include "runs/run_options.h"
#include "serial/comm_control.h"
#include "serial/deadline_timer.h"
#include "session/far_end_drain.h"

namespace quelt {

// What the wiring knows about the control beyond the interface.
struct RunPort {
    std::string description;  // for the start line: the device, or "a virtual port"
    // For messages: the line as the command line gave it, "/dev/ttyUSB0", "tcp:10.0.0.5:4001",
    // "listen:127.0.0.1:4001", "the virtual port".
    std::string lineName;
    std::string farEndPath;  // the path the far end opens, for a virtual port
    // For a server: where hosts connect, for the start line once it listens ("listening on
    // 127.0.0.1:4001").
    std::function<std::string()> reachedAt;
    // Characters handed to the control that are not on the line yet.
    std::function<std::int64_t()> pendingOutput;
    // For a virtual port: what is on the line that the far end has not read yet, which goes with the
    // pair when the program ends.
    std::function<std::int64_t()> unreadByFarEnd;
    // At a stop: drops the streams not begun on the line and returns their bytes; the one on its way
    // goes out whole. Empty where the control cannot tell streams apart.
    std::function<std::int64_t()> discardUnsent;
    // At the end: drops whatever still waits to go out, so that closing does not wait for it.
    std::function<void()> discardOutput;
    // For a virtual port: when its last byte went into the far end's terminal.
    std::function<std::chrono::steady_clock::time_point()> lastHandedOn;
    // Whether anyone reads the line now (a far end has the path open, a host is connected), and
    // what a stream skipped for want of one is told with; empty where the line cannot tell.
    std::function<bool()> hasReader;
    std::string noReader;  // "no host connected"
};

class EchoOutput;
class ReceiveTap;

class HeadlessRun : public QObject {
public:
    // `form` must be bound to `comm`; both outlive the run. fileName goes into the file-name box;
    // logPath is where the form's log directory and that name lead, for messages.
    HeadlessRun(Form1& form, CommControl& comm, RunOptions options, RunPort port, std::string fileName,
                std::string logPath, QObject* parent = nullptr);
    ~HeadlessRun() override;

    // Loads the form, applies the options and presses Send or Receive; call from the event loop.
    // The run ends by itself (QCoreApplication::exit) when it is over.
    void start();
    // A stop signal: the run ends as Close Port, exit status 0 unless something failed.
    void stop(int signal);
    // 1 for a failure; 3 when the run ended at --count with fewer streams delivered.
    int exitCode() const { return failed_ ? 1 : shortOfCount_ ? 3 : 0; }

    // A receive run's capture and echo (runs/receive_tap.h); none: no echo and no capture.
    void setTap(ReceiveTap* tap) { tap_ = tap; }
    // A send run whose weight moves: before every sending tick, the weight box's text at that
    // moment of the run (milliseconds from Send), or none when the run is to end there.
    using WeightBox = std::function<std::optional<std::string>(std::int64_t ms)>;
    void setWeightBox(WeightBox box) { weightBox_ = std::move(box); }
    // Milliseconds since Send or Receive; 0 before.
    std::int64_t runMs() const;
    // The run ends as an ending option ends it (a send run's last stream goes out whole first).
    void endAsAsked();

private:
    void pass(const std::function<void()>& handler);
    void copyIn();
    void shown();
    void tick();
    void received();
    void followTimer();
    void idleEnds();
    void watchReader();
    void lookAtReader();
    void tapNew();
    void pollTap();
    void armTap();
    void writeEcho(const std::string& text);
    void flushEcho();
    void echoWritten();
    void finishEcho();
    void tellTapFailure();
    void requestEnd(bool drain);
    void end();
    bool lastStreamTaken();
    void tellDelivered();
    void closeAndExit();
    void printStart();
    void printSummary();
    void printLine(const std::string& text) const;

    Form1& form_;
    CommControl& comm_;
    RunOptions options_;
    RunPort port_;
    std::string logPath_;
    std::string fileName_;  // what the file-name box holds

    DeadlineTimer timer_;     // Timer1, at Timer1_due
    DeadlineTimer endTimer_;  // --duration, at its moment on the clock
    QTimer idleTimer_;        // --idle
    QTimer readerTimer_;      // --echo: whether the reader of standard output is still there
    std::unique_ptr<QSocketNotifier> readerGone_;  // the same for a pipe, without looking
    std::unique_ptr<EchoOutput> echo_;             // --echo: standard output, never waited for
    std::unique_ptr<QSocketNotifier> echoRoom_;    // room for the echo text that waits
    QTimer tapTimer_;                              // the capture's next write or sync
    std::optional<std::chrono::steady_clock::time_point> tapArmed_;
    QTimer drainTimer_;  // waits for the last stream to reach the line
    std::chrono::steady_clock::time_point armedDue_{};
    FarEndDrain farEnd_;
    QElapsedTimer drainClock_;
    QElapsedTimer runClock_;   // for --verbose progress
    QElapsedTimer stopClock_;  // since the first stop signal
    ReceiveTap* tap_ = nullptr;
    WeightBox weightBox_;
    // When the receive poll of OnComm took what the tap has not seen yet, in the tap's time.
    std::optional<std::int64_t> takenAt_;

    bool copiedIn_ = false;
    bool started_ = false;
    bool ending_ = false;
    bool drain_ = false;
    bool failed_ = false;
    bool echoBroken_ = false;
    bool stopped_ = false;
    bool endedByCount_ = false;
    bool shortOfCount_ = false;
    std::int64_t handed_ = 0;     // streams handed to the line
    std::int64_t delivered_ = 0;  // of them, those that reached the far end (and were told)
    std::int64_t noReaderSkips_ = 0;
    // The streams handed over and not delivered yet: where each ends, counted in bytes handed to
    // the port, and its size.
    struct Handed {
        std::int64_t end;
        std::int64_t size;
    };
    std::deque<Handed> streamEnds_;
    std::int64_t handedOver_ = 0;
    std::size_t tapped_ = 0;  // of stream, what the tap has seen
    std::size_t lastSize_ = 0;
    std::int64_t nextProgressMs_ = 1000;
};

}  // namespace quelt
