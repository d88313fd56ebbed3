#pragma once
// One run of the scale: the engine driven in real time over a line, the same for `quelt scale` and
// for the scale window. Received bytes, the engine's own wake-ups, control lines, the window's
// controls and the end of a hang-up each make one pass: the engine advances to the present, its
// bytes are written, a hang-up drops the line, and the next wake-up is set. Plain code: the owner
// gives it the line, the clock and the timers, and hears its messages and its end.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scale/engine.h"
#include "session/far_end_drain.h"
#include "session/session_line.h"
#include "session/session_timers.h"

namespace quelt {

// What a run is made of, besides its line.
struct ScaleSessionSetup {
    scale::EngineConfig engine;
    std::vector<scale::TimedStep> script;
    std::string settings;  // the line's settings text, named in the start line
    std::string device;    // what a line that cannot be made is called in its message
    bool verbose = false;  // a message for every step and hang-up, and once a second for skips
};

class ScaleSession {
public:
    using Clock = std::chrono::steady_clock;
    // Makes the line; throws when it cannot be made.
    using LineMaker = std::function<std::unique_ptr<SessionLine>()>;
    // One message, without the program's name before it.
    using Messages = std::function<void(const std::string& text)>;

    ScaleSession(ScaleSessionSetup setup, LineMaker makeLine, std::unique_ptr<SessionTimers> timers,
                 Messages say, std::function<Clock::time_point()> clock = Clock::now);
    ~ScaleSession();
    ScaleSession(const ScaleSession&) = delete;
    ScaleSession& operator=(const ScaleSession&) = delete;

    // Makes and opens the line, says so in one message, and starts the clock. When the line cannot
    // be made or opened it says why and raises onDone(1) from the event loop.
    void start();
    // As start, the run's time counted from `origin` (no later than now): the scales a fleet starts
    // together count from one moment, so their frames at one rate fall due together.
    void start(Clock::time_point origin);
    // A control line (numbered from 1 in its input): a step, taken at once; a refused line, and a
    // zero or tare the indicator refuses, is reported and ignored.
    void control(const std::string& line, int number);
    // A control line the input refused before it was read (too long, a NUL byte): reported, ignored.
    void controlRefused(int number, const std::string& reason);
    // The control input ended; `error` names a read error, which is reported. The run goes on.
    void controlEnded(const std::string& error);
    // Ends the run at a stop (`why` names it) within kStopLimit, whatever is queued: the whole
    // frames that the line carries in kStopLineTime still go out, the rest is dropped; then
    // onDone(0). A second stop ends it at once.
    void stop(const std::string& why);

    // A step taken at once, as a control line would take it, without a message; a zero or tare
    // the indicator refuses says why in what it returns.
    scale::Refusal apply(const scale::Step& step);
    // A key of the indicator's front panel.
    scale::Refusal key(scale::PanelKey key);
    // Runs `script` from now on, its times counted from now; stopScript drops its steps not yet taken.
    void runScript(std::vector<scale::TimedStep> script);
    void stopScript();
    // The owner of the line lost it: the run ends as when a write finds the line gone.
    void lineLost(const std::string& reason);

    // The time since the start, on the session's clock.
    scale::Millis now() const;
    const scale::ScaleEngine& engine() const { return engine_; }
    bool started() const { return started_; }
    bool running() const { return started_ && !finishing_ && !ended_; }
    bool ended() const { return ended_; }
    // What the run has been through, in the words of the summary line; `why` once it ended.
    std::string summary() const;
    std::int64_t skippedFrames() const { return skipped_.total; }

    static constexpr std::chrono::milliseconds kStopLimit{400};
    static constexpr std::chrono::milliseconds kStopLineTime{250};

    // Raised once, from the event loop, with the exit status.
    std::function<void(int status)> onDone;
    // What went over the line, for one who watches it: bytes from the host as they were taken,
    // and each piece of output, written or skipped because the line was behind.
    std::function<void(scale::Millis at, std::string_view bytes)> onReceived;
    std::function<void(scale::Millis at, std::string_view bytes, scale::PieceKind kind, bool skipped)> onSent;

private:
    void pass(const std::string& received = {}, scale::HostId from = scale::kEveryHost);
    void hostChanged(SessionLine::HostChange change, int host, const std::string& text);
    void write(const scale::EngineOutput& out, scale::Millis at);
    // `due`: a frame at the rate on a line that takes one handed on late, due at that time.
    bool writePiece(std::string_view bytes, scale::HostId to,
                    std::optional<scale::Millis> due = std::nullopt);
    scale::Millis frameLead() const;
    struct Tally;
    // Adds `n` to the tally; true when --verbose names it now.
    bool tally(Tally& tally, std::int64_t n);
    void countSkipped(std::int64_t frames);
    void countHostSkips();
    void countDropped(std::int64_t commands);
    void hangUp(scale::Millis back);
    void reportSteps(scale::Millis now);
    void finish(int status, const std::string& why);
    void hurry();
    void drain();
    void done(int status);
    void say(const std::string& text) const;

    ScaleSessionSetup setup_;
    LineMaker makeLine_;
    std::unique_ptr<SessionTimers> timers_;
    Messages messages_;
    std::function<Clock::time_point()> clock_;
    std::size_t reported_ = 0;  // script steps already named in --verbose
    scale::ScaleEngine engine_;
    std::unique_ptr<SessionLine> line_;
    bool started_ = false;
    Clock::time_point start_;
    std::optional<scale::Millis> backAt_;  // while hung up: when the line comes back

    bool finishing_ = false;
    bool hurried_ = false;  // a stop came: the end is within kStopLimit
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
    // On a line that hosts connect to: the hosts that came, went and were turned away, and of the
    // pieces the line skipped for them, those counted already.
    struct {
        std::int64_t joined = 0;
        std::int64_t left = 0;
        std::int64_t refused = 0;
    } hosts_;
    std::int64_t hostSkipsSeen_ = 0;
    bool lastPieceSkipped_ = false;  // the rest of a cut frame follows its first half
    // On a line that takes a frame handed on late: when the next frame at the rate is due, and the
    // size of the last one. The wake for a frame comes when the line would have carried it.
    std::optional<scale::Millis> frameDue_;
    std::size_t frameSize_ = 0;
    // Where the pieces on the line end, counted in bytes written since the start; those not yet
    // delivered are the points where the line may be cut at a stop without cutting a frame.
    std::deque<std::int64_t> pieceEnds_;
};

}  // namespace quelt
