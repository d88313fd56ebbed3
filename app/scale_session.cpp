#include "app/scale_session.h"

#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "app/scale_line.h"
#include "encoding/failure.h"
#include "scale/units.h"

namespace quelt {

namespace {

using scale::Millis;

// Never wait longer for output than this: more than the second of line time a control holds.
constexpr std::chrono::milliseconds kDrainLimit{5000};
// --verbose names skipped frames at most this often.
constexpr Millis kSkipReportEvery{1000};

std::string Seconds(Millis t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t.count()) / 1000.0);
    return text;
}

std::string ModeText(const ScaleOptions& o) {
    if (o.mode == scale::Mode::kContinuous)
        return "continuous at " + std::to_string(o.rateHz) + " Hz";
    return "demand";
}

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string ReasonOf(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e))
        return failure->reason();
    return e.what();
}

std::string SubjectOf(const std::exception& e, const std::string& otherwise) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e))
        return failure->subject();
    return otherwise;
}

}  // namespace

ScaleSession::ScaleSession(const ScaleOptions& options, std::vector<scale::TimedStep> script,
                           std::FILE* messages, QObject* parent)
    : QObject(parent),
      options_(options),
      script_(script),
      engine_(ScaleEngineConfig(options), std::move(script)),
      messages_(messages) {
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, [this] { pass(); });
    drainPoll_.setInterval(10);
    connect(&drainPoll_, &QTimer::timeout, this, [this] { drain(); });
}

ScaleSession::~ScaleSession() = default;

Millis ScaleSession::now() const {
    return std::chrono::duration_cast<Millis>(Clock::now() - start_);
}

void ScaleSession::say(const std::string& text) const {
    std::fprintf(messages_, "quelt scale: %s\n", text.c_str());
    std::fflush(messages_);
}

void ScaleSession::start() {
    const std::string settings = ScaleLineSettings(options_);
    const std::string device = options_.virtualPort ? "the virtual port" : options_.port;
    try {
        line_ = std::make_unique<ScaleLine>(LineChoice{options_.port, options_.link, settings});
        line_->onReceived = [this] {
            if (line_ && line_->isOpen() && !finishing_) {
                std::string bytes = line_->take();
                if (!bytes.empty())
                    pass(bytes);
            }
        };
        line_->onLost = [this](const std::string& reason) {
            say(line_->farEndPath() + " was lost: " + reason);
            finish(1, "the line was lost");
        };
        line_->onMismatch = [this](const std::string& message) { say(message); };
        line_->open();
    } catch (const std::exception& e) {
        say("Cannot open " + (line_ ? line_->farEndPath() : SubjectOf(e, device)) + ": " + ReasonOf(e));
        line_.reset();
        finishing_ = true;
        done(1);
        return;
    }

    const scale::IndicatorConfig& ind = options_.indicator;
    std::string text = std::string(scale::ProtocolName(options_.protocol)) + ", " + ModeText(options_) +
                       ", " + settings + ", " + std::string(scale::UnitName(ind.unit)) + " with " +
                       Plural(ind.decimals, "decimal", "decimals") + " by " + std::to_string(ind.increment) +
                       ", capacity " + scale::FormatCounts(ind.capacity, ind.decimals) + "; ";
    if (line_->isVirtual()) {
        text += "virtual port, the host opens " + line_->farEndPath();
    } else {
        text += "on " + line_->farEndPath();
    }
    say(text);

    start_ = Clock::now();
    pass();
}

void ScaleSession::control(const std::string& text, int number) {
    if (finishing_)
        return;
    const scale::StepParse parsed = scale::ParseStep(text, number);
    if (parsed.error) {
        say("control " + parsed.error->Text() + " (ignored)");
        return;
    }
    if (!parsed.step)
        return;
    if (options_.verbose)
        say("control line " + std::to_string(number) + ": " + scale::StepText(*parsed.step));
    engine_.Control(*parsed.step, now());
    pass();
}

void ScaleSession::stop(const std::string& why) {
    if (ended_)
        return;
    if (finishing_) {
        // A second request while the output drains: do not wait any longer.
        done(0);
        return;
    }
    finish(0, why);
}

void ScaleSession::reportSteps(Millis t) {
    while (reported_ < script_.size() && script_[reported_].at <= t) {
        if (options_.verbose) {
            say("at " + Seconds(script_[reported_].at) + " s: " + scale::StepText(script_[reported_].step));
        }
        ++reported_;
    }
}

void ScaleSession::pass(const std::string& received) {
    if (finishing_)
        return;
    Millis t = now();
    if (backAt_ && t >= *backAt_) {
        backAt_.reset();
        try {
            line_->open();
        } catch (const std::exception& e) {
            say("Cannot open " + line_->farEndPath() + ": " + ReasonOf(e));
            finish(1, "the line did not come back");
            return;
        }
        if (options_.verbose)
            say("line back at " + Seconds(t) + " s");
    }

    received_ += static_cast<std::int64_t>(received.size());
    const scale::EngineOutput out = engine_.Advance(t, received);
    reportSteps(t);
    if (out.hangup)
        hangUp(t + *out.hangup);
    if (!out.send.empty())
        write(out.send);
    if (finishing_)
        return;  // the write found the line gone
    if (out.finished) {
        finish(0, "the script's end");
        return;
    }

    Millis wake = out.nextWake;
    if (backAt_)
        wake = std::min(wake, *backAt_);
    if (wake == scale::kNever) {
        wake_.stop();
        return;
    }
    t = now();
    wake_.start(static_cast<int>(std::clamp<std::int64_t>((wake - t).count(), 0, 24 * 3600 * 1000)));
}

void ScaleSession::write(const std::string& bytes) {
    if (!line_->isOpen()) {
        return;  // hung up: the line carries nothing
    }
    try {
        if (line_->write(bytes) == OutputResult::Written) {
            sent_ += static_cast<std::int64_t>(bytes.size());
            return;
        }
    } catch (const std::exception& e) {
        say(line_->farEndPath() + " was lost: " + ReasonOf(e));
        finish(1, "the line was lost");
        return;
    }
    // An indicator's line never runs behind its own rate; this one does only when the rate asks for
    // more than the baud rate carries, or the host floods it with commands. Say so, do not pile up.
    ++skipped_;
    const Millis t = now();
    if (options_.verbose && (!lastSkipSaid_ || t - *lastSkipSaid_ >= kSkipReportEvery)) {
        lastSkipSaid_ = t;
        say("frame skipped at " + Seconds(t) + " s: the line still holds a second of output (" +
            Plural(skipped_, "frame", "frames") + " so far)");
    }
}

void ScaleSession::hangUp(Millis back) {
    ++hangUps_;
    line_->hangUp();
    backAt_ = back;
    if (options_.verbose) {
        say("hang-up at " + Seconds(now()) + " s, back at " + Seconds(back) + " s" +
            (line_->hangUpIsVisible() ? "" : " (port closed; the far end sees silence)"));
    }
}

void ScaleSession::finish(int status, const std::string& why) {
    if (finishing_ || ended_)
        return;
    finishing_ = true;
    why_ = why;
    wake_.stop();
    if (status != 0 || !line_ || !line_->isOpen()) {
        done(status);
        return;
    }
    // The last frames reach the far end whole before the program ends.
    drainDeadline_ = Clock::now() + kDrainLimit;
    drain();
    if (!ended_)
        drainPoll_.start();
}

void ScaleSession::drain() {
    bool empty = false;
    if (!line_->isVirtual()) {
        // A device's driver takes the rest at close once its queue and ours are empty.
        empty = line_->pendingOutput() == 0;
    } else if (line_->pendingOutput() == 0) {
        // On the line; a far end that reads takes it within moments, one that does not never will.
        empty = farEnd_.taken(line_->unreadByFarEnd(), Clock::now());
    }
    if (empty || Clock::now() >= drainDeadline_) {
        drainPoll_.stop();
        done(0);
    }
}

void ScaleSession::done(int status) {
    if (ended_)
        return;
    ended_ = true;
    drainPoll_.stop();
    wake_.stop();
    if (line_ && start_ != Clock::time_point{})
        say(summary());
    if (line_)
        line_->hangUp();
    if (onDone) {
        // From the queue: the caller may be inside one of the line's handlers.
        QMetaObject::invokeMethod(
            this, [this, status] { onDone(status); }, Qt::QueuedConnection);
    }
}

std::string ScaleSession::summary() const {
    std::string text = "ended by " + (why_.empty() ? std::string("a failure") : why_) + " after " +
                       Seconds(now()) + " s: received " + Plural(received_, "byte", "bytes") + ", sent " +
                       Plural(sent_, "byte", "bytes") + ", " + Plural(hangUps_, "hang-up", "hang-ups");
    if (skipped_ > 0)
        text += ", " + Plural(skipped_, "frame", "frames") + " skipped because the line was behind";
    return text;
}

}  // namespace quelt
