#pragma once
// One run of "quelt scale": the engine driven in real time over the line. Received bytes, the
// engine's own wake-ups, control lines and the end of a hang-up each make one pass: the engine
// advances to the present, its bytes are written, a hang-up drops the line, and the next wake-up
// is set. Messages go to standard error; the exit status comes out through onDone.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
    // Ends the run as the script's "end" does: the output drains, then onDone(0).
    void stop(const std::string& why);

    // Raised once, from the event loop, with the exit status.
    std::function<void(int status)> onDone;

private:
    using Clock = std::chrono::steady_clock;

    scale::Millis now() const;
    void pass(const std::string& received = {});
    void write(const std::string& bytes);
    void hangUp(scale::Millis back);
    void reportSteps(scale::Millis now);
    void finish(int status, const std::string& why);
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
    bool ended_ = false;
    std::string why_;
    Clock::time_point drainDeadline_;
    FarEndDrain farEnd_;

    std::int64_t received_ = 0;
    std::int64_t sent_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t hangUps_ = 0;
    std::optional<scale::Millis> lastSkipSaid_;
};

}  // namespace quelt
