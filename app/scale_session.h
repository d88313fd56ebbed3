#pragma once
// One run of "quelt scale": the engine driven in real time over the line. Received bytes, the
// engine's own wake-ups, control lines and the end of a hang-up each make one pass: the engine
// advances to the present, its bytes are written, a hang-up drops the line, and the next wake-up
// is set. Messages go to standard error; the exit status comes out through onDone.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/far_end_drain.h"
#include "app/scale_options.h"
#include "scale/engine.h"

namespace quelt {

class ScaleLine;

class ScaleSession : public QObject {
    Q_OBJECT
public:
    ScaleSession(const ScaleOptions& options, std::vector<scale::TimedStep> script,
                 std::FILE* messages = stderr, QObject* parent = nullptr);
    ~ScaleSession() override;

    // Makes and opens the line, says so in one line, and starts the clock. When the line cannot be
    // made or opened it says why and raises onDone(1) from the event loop.
    void start();
    // A control line (numbered from 1 in its input): a step, taken at once; a refused line is
    // reported and ignored.
    void control(const std::string& line, int number);
    // A control line the input refused before it was read (too long, a NUL byte): reported, ignored.
    void controlRefused(int number, const std::string& reason);
    // The control input ended; `error` names a read error, which is reported. The run goes on.
    void controlEnded(const std::string& error);
    // Ends the run at a stop signal (`why` names it) within kStopLimit, whatever is queued: the
    // whole frames that the line carries in kStopLineTime still go out, the rest is dropped; then
    // onDone(0). A second stop ends it at once.
    void stop(const std::string& why);

    static constexpr std::chrono::milliseconds kStopLimit{400};
    static constexpr std::chrono::milliseconds kStopLineTime{250};

    // Raised once, from the event loop, with the exit status.
    std::function<void(int status)> onDone;

private:
    using Clock = std::chrono::steady_clock;

    scale::Millis now() const;
    void pass(const std::string& received = {});
    void write(const scale::EngineOutput& out);
    bool writePiece(std::string_view bytes);
    struct Tally;
    // Adds `n` to the tally; true when --verbose names it now.
    bool tally(Tally& tally, std::int64_t n);
    void countSkipped(std::int64_t frames);
    void countDropped(std::int64_t commands);
    void hangUp(scale::Millis back);
    void reportSteps(scale::Millis now);
    void finish(int status, const std::string& why);
    void hurry();
    void drain();
    void done(int status);
    void say(const std::string& text) const;
    std::string summary() const;

    ScaleOptions options_;
    std::vector<scale::TimedStep> script_;
    std::size_t reported_ = 0;  // script steps already named in --verbose
    scale::ScaleEngine engine_;
    std::FILE* messages_;
    std::unique_ptr<ScaleLine> line_;
    Clock::time_point start_;
    QTimer wake_;
    QTimer drainPoll_;
    std::optional<scale::Millis> backAt_;  // while hung up: when the line comes back

    bool finishing_ = false;
    bool hurried_ = false;  // a stop signal came: the end is within kStopLimit
    bool ended_ = false;
    std::string why_;
    std::string endedBy_;  // what asked for the engine's "end": the script, or a control line
    Clock::time_point drainDeadline_;
    FarEndDrain farEnd_;

    std::int64_t received_ = 0;
    std::int64_t sent_ = 0;         // handed to the line
    std::int64_t unsentAtEnd_ = 0;  // of those, dropped at the end before they were on the line
    // What is counted in the summary and named with --verbose at most once a second.
    struct Tally {
        std::int64_t total = 0;
        std::optional<scale::Millis> saidAt;
    };
    Tally skipped_;  // frames and replies
    Tally dropped_;  // commands longer than scale::kMaxCommand
    std::int64_t hangUps_ = 0;
    bool lastPieceSkipped_ = false;  // the rest of a cut frame follows its first half
    // Where the pieces on the line end, counted in bytes written since the start; those not yet
    // delivered are the points where the line may be cut at a stop without cutting a frame.
    std::deque<std::int64_t> pieceEnds_;
};

}  // namespace quelt
