#include "session/scale_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "encoding/failure.h"
#include "scale/protocol_registry.h"
#include "scale/units.h"
#include "serial/line_pacer.h"

namespace quelt {

namespace {

using scale::Millis;

// At the script's end, never wait longer for output than this: more than the second of line time
// a control holds.
constexpr std::chrono::milliseconds kDrainLimit{5000};
// How often a draining line is looked at.
constexpr std::chrono::milliseconds kDrainLookEvery{10};
// The ends of the pieces written are kept, those delivered dropped, in batches of about this many.
constexpr std::size_t kPieceEndsKept = 64;
// --verbose names skipped frames and dropped commands at most this often.
constexpr Millis kSkipReportEvery{1000};

std::string Seconds(Millis t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(t.count()) / 1000.0);
    return text;
}

std::string ModeText(const scale::EngineConfig& c) {
    if (c.mode == scale::Mode::kContinuous)
        return "continuous at " + std::to_string(c.rateHz) + " Hz";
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

// "tare refused: the weight is not stable".
std::string RefusedText(const scale::Step& step, scale::Refusal refusal) {
    const scale::PanelKey key =
        step.kind == scale::StepKind::kZero ? scale::PanelKey::kZero : scale::PanelKey::kTare;
    return scale::StepText(step) + " refused: " + scale::RefusalText(key, refusal);
}

std::string SubjectOf(const std::exception& e, const std::string& otherwise) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e))
        return failure->subject();
    return otherwise;
}

}  // namespace

ScaleSession::ScaleSession(ScaleSessionSetup setup, LineMaker makeLine, std::unique_ptr<SessionTimers> timers,
                           Messages say, std::function<Clock::time_point()> clock)
    : setup_(std::move(setup)),
      makeLine_(std::move(makeLine)),
      timers_(std::move(timers)),
      messages_(std::move(say)),
      clock_(std::move(clock)),
      engine_(setup_.engine, setup_.script) {
    timers_->onWake = [this] { pass(); };
    timers_->onDrainLook = [this] { drain(); };
}

ScaleSession::~ScaleSession() {
    timers_->onWake = nullptr;
    timers_->onDrainLook = nullptr;
}

Millis ScaleSession::now() const {
    return std::chrono::duration_cast<Millis>(clock_() - start_);
}

void ScaleSession::say(const std::string& text) const {
    if (messages_)
        messages_(text);
}

void ScaleSession::start() {
    start(clock_());
}

void ScaleSession::start(Clock::time_point origin) {
    try {
        line_ = makeLine_();
        line_->onReceived = [this] {
            if (line_ && line_->isOpen() && !finishing_) {
                std::string bytes = line_->take();
                if (!bytes.empty())
                    pass(bytes);
            }
        };
        line_->onLost = [this](const std::string& reason) { lineLost(reason); };
        line_->onNotice = [this](const std::string& message) { say(message); };
        line_->onHostData = [this](int host, std::string_view bytes) {
            if (line_ && line_->isOpen() && !finishing_ && !bytes.empty())
                pass(std::string(bytes), host);
        };
        line_->onHostChange = [this](SessionLine::HostChange change, int host, const std::string& text) {
            hostChanged(change, host, text);
        };
        line_->open();
    } catch (const std::exception& e) {
        const bool listens = line_ && line_->servesHosts();
        say((listens ? "Cannot listen on " : "Cannot open ") +
            (line_ ? line_->farEndPath() : SubjectOf(e, setup_.device)) + ": " + ReasonOf(e));
        line_.reset();
        finishing_ = true;
        done(1);
        return;
    }

    const scale::IndicatorConfig& ind = setup_.engine.indicator;
    std::string text = std::string(scale::ProtocolName(setup_.engine.protocol)) + ", " +
                       ModeText(setup_.engine) + ", " + setup_.settings + ", " +
                       std::string(scale::UnitName(ind.unit)) + " with " +
                       Plural(ind.decimals, "decimal", "decimals") + " by " + std::to_string(ind.increment) +
                       ", capacity " + scale::FormatCounts(ind.capacity, ind.decimals) + "; ";
    if (line_->isVirtual()) {
        text += "virtual port, the host opens " + line_->farEndPath();
    } else {
        text += line_->whereText();
    }
    say(text);

    start_ = std::min(origin, clock_());
    started_ = true;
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
    if (setup_.verbose)
        say("control line " + std::to_string(number) + ": " + scale::StepText(*parsed.step));
    if (parsed.step->kind == scale::StepKind::kEnd && endedBy_.empty())
        endedBy_ = "'end' on control line " + std::to_string(number);
    if (const scale::Refusal refusal = apply(*parsed.step); refusal != scale::Refusal::kNone)
        say("control line " + std::to_string(number) + ": " + RefusedText(*parsed.step, refusal) +
            " (ignored)");
}

scale::Refusal ScaleSession::apply(const scale::Step& step) {
    if (finishing_ || !started_)
        return scale::Refusal::kNone;
    const scale::Refusal refusal = engine_.Control(step, now());
    pass();
    return refusal;
}

scale::Refusal ScaleSession::key(scale::PanelKey key) {
    if (!running())
        return scale::Refusal::kNone;
    const scale::Refusal refusal = engine_.Key(key, now());
    pass();
    return refusal;
}

void ScaleSession::runScript(std::vector<scale::TimedStep> script) {
    if (!running())
        return;
    engine_.RunScript(std::move(script), now());
    reported_ = 0;
    pass();
}

void ScaleSession::stopScript() {
    if (!running())
        return;
    engine_.StopScript();
    reported_ = std::min(reported_, engine_.script().size());
    pass();
}

void ScaleSession::lineLost(const std::string& reason) {
    if (!line_)
        return;
    say(line_->farEndPath() + " was lost: " + reason);
    finish(1, "the loss of the line");
}

void ScaleSession::controlRefused(int number, const std::string& reason) {
    if (!finishing_)
        say("control line " + std::to_string(number) + ": " + reason + " (ignored)");
}

void ScaleSession::controlEnded(const std::string& error) {
    if (!error.empty() && !ended_)
        say("Cannot read control lines from standard input: " + error + "; no more are read");
}

void ScaleSession::stop(const std::string& why) {
    if (ended_)
        return;
    if (!finishing_) {
        finish(0, why);
        hurry();
    } else if (!hurried_) {
        hurry();  // a stop while the script's end drains: no longer than a stop takes
    } else {
        done(0);  // a second stop: do not wait any longer
    }
}

void ScaleSession::reportSteps(Millis t) {
    const std::vector<scale::TimedStep>& script = engine_.script();
    while (reported_ < script.size() && script[reported_].at <= t) {
        if (setup_.verbose) {
            say("at " + Seconds(script[reported_].at) + " s: " + scale::StepText(script[reported_].step));
        }
        ++reported_;
    }
}

void ScaleSession::hostChanged(SessionLine::HostChange change, int host, const std::string& text) {
    if (ended_)
        return;  // the end cuts the hosts off after its summary
    using Change = SessionLine::HostChange;
    switch (change) {
        case Change::Joined:
            ++hosts_.joined;
            break;
        case Change::Left:
            ++hosts_.left;
            engine_.DropHost(host);
            break;
        case Change::Refused:
            ++hosts_.refused;
            say(text);  // always: the host that was turned away should be told of
            return;
    }
    if (setup_.verbose)
        say("at " + Seconds(now()) + " s: " + text);
}

void ScaleSession::pass(const std::string& received, scale::HostId from) {
    if (finishing_)
        return;
    Millis t = now();
    if (backAt_ && t >= *backAt_) {
        backAt_.reset();
        try {
            line_->open();
        } catch (const std::exception& e) {
            say("Cannot open " + line_->farEndPath() + ": " + ReasonOf(e));
            finish(1, "a line that did not come back");
            return;
        }
        if (setup_.verbose)
            say("line back at " + Seconds(t) + " s");
    }

    received_ += static_cast<std::int64_t>(received.size());
    if (!received.empty() && onReceived)
        onReceived(t, received);
    const scale::EngineOutput out = engine_.Advance(t, received, from);
    reportSteps(t);
    for (const scale::RefusedStep& refused : out.refusedSteps)
        say("at " + Seconds(refused.at) + " s: " + RefusedText(refused.step, refused.refusal));
    countDropped(out.dropped);
    if (line_->servesHosts()) {
        // The line counts them for each host, with those it skipped itself.
        for (const auto& [host, frames] : out.skippedFor)
            line_->countSkippedFor(host, frames);
        countHostSkips();
    } else {
        countSkipped(out.skipped);
    }
    if (setup_.verbose) {
        for (const std::string& note : out.notes)
            say("at " + Seconds(t) + " s: " + note);
        if (out.notesLeftOut > 0)
            say("at " + Seconds(t) + " s: and " + std::to_string(out.notesLeftOut) + " more like it");
    }
    if (out.hangup)
        hangUp(t + *out.hangup);
    write(out, t);
    if (finishing_)
        return;  // the write found the line gone
    if (out.finished) {
        finish(0, endedBy_.empty() ? "the script's end" : endedBy_);
        return;
    }

    Millis wake = out.nextWake;
    frameDue_.reset();
    if (out.nextFrame != scale::kNever && line_->takesOverdue()) {
        // Woken once the line would have carried the frame, the session hands it on whole.
        frameDue_ = out.nextFrame;
        if (const Millis lead = frameLead(); lead > Millis{0})
            wake = std::min(out.nextOther, out.nextFrame + lead);
    }
    if (backAt_)
        wake = std::min(wake, *backAt_);
    if (wake == scale::kNever) {
        timers_->stopWake();
        return;
    }
    t = now();
    timers_->armWake(std::max(Millis{0}, wake - t));
}

void ScaleSession::write(const scale::EngineOutput& out, Millis at) {
    const std::string_view send = out.send;
    std::size_t start = 0;
    for (const scale::OutputPiece& piece : out.pieces) {
        const std::string_view bytes = send.substr(start, piece.size);
        start += piece.size;
        if (!line_->isOpen())
            return;  // hung up: the line carries nothing
        if (piece.restOfCut && lastPieceSkipped_) {
            // Its frame was skipped whole and counted with its first half.
            if (onSent)
                onSent(at, bytes, piece.kind, true);
            continue;
        }
        const bool streamed = piece.kind == scale::PieceKind::kFrame && !piece.restOfCut;
        if (streamed)
            frameSize_ = piece.size;
        const std::optional<Millis> due = streamed ? frameDue_ : std::nullopt;
        lastPieceSkipped_ = !writePiece(bytes, piece.host, due);
        if (finishing_)
            return;  // the line is gone
        if (onSent)
            onSent(at, bytes, piece.kind, lastPieceSkipped_);
        if (line_->servesHosts()) {
            countHostSkips();
        } else if (lastPieceSkipped_ && !piece.restOfCut) {
            countSkipped(1);
        }
    }
}

Millis ScaleSession::frameLead() const {
    // The line time of the frame but its first byte, as the last frame had it; within the lateness
    // the line allows a byte, and before the next frame is due.
    if (frameSize_ < 2)
        return Millis{0};
    const scale::EngineConfig& c = engine_.config();
    const auto lead = Millis{static_cast<std::int64_t>(
        std::ceil(static_cast<double>(frameSize_ - 1) * 1000.0 / c.charsPerSecond))};
    const Millis interval{1000 / c.rateHz};
    return lead < interval ? std::min(lead, Millis{kMaxLate}) : Millis{0};
}

bool ScaleSession::writePiece(std::string_view bytes, scale::HostId to, std::optional<Millis> due) {
    try {
        OutputResult result;
        if (to != scale::kEveryHost) {
            result = line_->writeTo(to, bytes);
        } else if (due) {
            const auto overdue = clock_() - (start_ + *due);
            result = line_->writeOverdue(bytes, std::max(std::chrono::nanoseconds{0}, overdue));
        } else {
            result = line_->write(bytes);
        }
        if (result == OutputResult::Skipped)
            return false;
    } catch (const std::exception& e) {
        say(line_->farEndPath() + " was lost: " + ReasonOf(e));
        finish(1, "the loss of the line");
        return false;
    }
    sent_ += static_cast<std::int64_t>(bytes.size());
    if (pieceEnds_.size() >= kPieceEndsKept) {
        // Asking the line what it still holds costs a system call on some lines: once in a while.
        const std::int64_t delivered = sent_ - line_->pendingOutput();
        while (!pieceEnds_.empty() && pieceEnds_.front() <= delivered)
            pieceEnds_.pop_front();
    }
    pieceEnds_.push_back(sent_);
    return true;
}

bool ScaleSession::tally(Tally& tally, std::int64_t n) {
    if (n <= 0)
        return false;
    tally.total += n;
    const Millis t = now();
    if (!setup_.verbose || (tally.saidAt && t - *tally.saidAt < kSkipReportEvery))
        return false;
    tally.saidAt = t;
    return true;
}

void ScaleSession::countSkipped(std::int64_t frames) {
    // An indicator's line never runs behind its own rate; this one does only when the rate asks for
    // more than the baud rate carries, or the host floods it with commands. Say so, do not pile up.
    if (tally(skipped_, frames)) {
        say("frame skipped at " + Seconds(*skipped_.saidAt) +
            " s: " + (line_->servesHosts() ? "a host" : "the line") + " still holds a second of output (" +
            Plural(skipped_.total, "frame", "frames") + " so far)");
    }
}

// Counted for each host that was behind, by the line.
void ScaleSession::countHostSkips() {
    const std::int64_t forHosts = line_->skippedForHosts();
    countSkipped(forHosts - hostSkipsSeen_);
    hostSkipsSeen_ = forHosts;
}

void ScaleSession::countDropped(std::int64_t commands) {
    if (tally(dropped_, commands)) {
        const std::string_view why = scale::RowOf(setup_.engine.protocol).droppedWhy;
        say("command dropped at " + Seconds(*dropped_.saidAt) + " s: " +
            (why.empty() ? "longer than " + std::to_string(scale::kMaxCommand) + " bytes"
                         : std::string(why)) +
            " (" + Plural(dropped_.total, "command", "commands") + " so far)");
    }
}

void ScaleSession::hangUp(Millis back) {
    ++hangUps_;
    backAt_ = back;
    if (setup_.verbose) {
        say("hang-up at " + Seconds(now()) + " s, back at " + Seconds(back) + " s" +
            (line_->hangUpIsVisible() ? "" : " (port closed; the far end sees silence)"));
    }
    line_->hangUp();  // a line that hosts connect to tells of each host it cuts off
}

void ScaleSession::finish(int status, const std::string& why) {
    if (finishing_ || ended_)
        return;
    finishing_ = true;
    why_ = why;
    timers_->stopWake();
    if (status != 0 || !line_ || !line_->isOpen()) {
        done(status);
        return;
    }
    // The last frames reach the far end whole before the program ends.
    drainDeadline_ = clock_() + kDrainLimit;
    drain();
    if (!ended_)
        timers_->startDrainLooks(kDrainLookEvery);
}

void ScaleSession::hurry() {
    if (ended_ || hurried_)
        return;
    hurried_ = true;
    drainDeadline_ = std::min(drainDeadline_, clock_() + kStopLimit);
    // What the line carries in kStopLineTime goes out, up to the end of its last whole frame.
    const std::int64_t pending = line_->pendingOutput();
    const std::int64_t delivered = sent_ - pending;
    const auto budget = static_cast<std::int64_t>(engine_.config().charsPerSecond *
                                                  static_cast<double>(kStopLineTime.count()) / 1000.0);
    std::int64_t keep = 0;
    for (const std::int64_t end : pieceEnds_) {
        if (end > delivered && end - delivered <= budget)
            keep = end - delivered;
    }
    if (keep < pending) {
        line_->keepUnsent(keep);
        unsentAtEnd_ += pending - line_->pendingOutput();
    }
    drain();
}

void ScaleSession::drain() {
    if (ended_)
        return;
    bool empty = false;
    if (!line_->isVirtual()) {
        // A device's driver takes the rest at close once its queue and ours are empty.
        empty = line_->pendingOutput() == 0;
    } else if (line_->pendingOutput() == 0) {
        // On the line; a far end that reads takes it within moments, one that does not never will.
        empty = farEnd_.taken(line_->unreadByFarEnd(), clock_());
    }
    if (empty || clock_() >= drainDeadline_) {
        timers_->stopDrainLooks();
        if (!empty) {
            // The end does not wait for it, nor does a device's close.
            unsentAtEnd_ += line_->pendingOutput();
            line_->dropOutput();
        }
        done(0);
    }
}

void ScaleSession::done(int status) {
    if (ended_)
        return;
    ended_ = true;
    timers_->stopDrainLooks();
    timers_->stopWake();
    if (line_ && started_)
        say(summary());
    if (line_)
        line_->hangUp();
    if (onDone) {
        // From the queue: the caller may be inside one of the line's handlers.
        timers_->post([this, status] { onDone(status); });
    }
}

std::string ScaleSession::summary() const {
    std::string text = "ended by " + (why_.empty() ? std::string("a failure") : why_) + " after " +
                       Seconds(now()) + " s: received " + Plural(received_, "byte", "bytes") + ", sent " +
                       Plural(sent_ - unsentAtEnd_, "byte", "bytes") + ", " +
                       Plural(hangUps_, "hang-up", "hang-ups");
    if (line_ && line_->servesHosts()) {
        text += ", " + Plural(hosts_.joined, "host", "hosts") + " connected, " + std::to_string(hosts_.left) +
                " left, " + std::to_string(hosts_.refused) + " refused";
    }
    if (skipped_.total > 0) {
        text += ", " + Plural(skipped_.total, "frame", "frames") +
                (line_ && line_->servesHosts() ? " skipped for hosts that were behind"
                                               : " skipped because the line was behind");
    }
    if (dropped_.total > 0) {
        const std::string_view why = scale::RowOf(setup_.engine.protocol).droppedWhy;
        text += ", " + Plural(dropped_.total, "command", "commands") + " dropped" +
                (why.empty() ? " as longer than " + std::to_string(scale::kMaxCommand) + " bytes"
                             : ": " + std::string(why));
    }
    if (unsentAtEnd_ > 0)
        text += ", " + Plural(unsentAtEnd_, "byte", "bytes") + " of output not sent at the end";
    return text;
}

}  // namespace quelt
