#include "scale/engine.h"

#include <algorithm>
#include <utility>

#include "scale/protocol_registry.h"

namespace quelt::scale {

namespace {

// How often a moving weight (ramp or noise) is sampled: well inside the 0.5 s motion window.
constexpr Millis kTick{50};
// How long the second half of a cut frame trails the first.
constexpr Millis kPartialGap{200};
// How often a wait for stability looks again.
constexpr Millis kStablePoll{50};
// Received bytes are split into commands this many at a time.
constexpr std::size_t kCommandSlice = 4096;

}  // namespace

std::string RefusalText(PanelKey key, Refusal refusal) {
    const bool zero = key == PanelKey::kZero;
    switch (refusal) {
        case Refusal::kNone:
            return {};
        case Refusal::kMotion:
            return "the weight is not stable";
        case Refusal::kAboveRange:
            return zero ? "the load is above the zero range (2 % of capacity)" : "the scale is over capacity";
        case Refusal::kBelowRange:
            return zero ? "the load is below the zero range (2 % of capacity)"
                        : "the gross weight is negative";
        case Refusal::kNoPresetTare:
            return "the protocol has no preset tare";
    }
    return {};
}

ScaleEngine::ScaleEngine(EngineConfig config, std::vector<TimedStep> script)
    : config_(std::move(config)),
      indicator_(config_.indicator),
      script_(std::move(script)),
      weight_(config_.initialMicros),
      noiseRandom_(config_.seed),
      garbageRandom_(config_.seed ^ 0x9E3779B9u) {
    config_.rateHz = std::clamp(config_.rateHz, 1, 1000);
    talks_.try_emplace(kEveryHost, config_.protocol, LineTiming{config_.charsPerSecond, false});
    indicator_.SettleLoad(FineFromMicros(weight_.target(), config_.indicator.decimals));
}

bool ScaleEngine::Moving() const {
    return weight_.ramping() || noiseMicros_ > 0;
}

void ScaleEngine::Simulate(Millis at) {
    const int decimals = config_.indicator.decimals;
    std::int64_t fine = FineFromMicros(weight_.At(at), decimals);
    if (noiseMicros_ > 0) {
        const std::int64_t amplitude = FineFromMicros(noiseMicros_, decimals);
        const auto span = static_cast<std::uint64_t>(2 * amplitude + 1);
        fine += static_cast<std::int64_t>(noiseRandom_() % span) - amplitude;
    }
    weight_.Settle(at);
    if (fine != indicator_.load()) {
        indicator_.SetLoad(at, fine);
    }
    if (!Moving()) {
        nextTick_ = kNever;
    } else {
        nextTick_ = at + kTick;
        if (weight_.ramping()) {
            nextTick_ = std::min(nextTick_, weight_.rampEnd());
        }
    }
}

void ScaleEngine::Overload() {
    // Over capacity as the indicator judges it: the gross, measured from the zero taken, stays
    // ten increments over whatever the noise does (zero and tare are refused meanwhile).
    const IndicatorConfig& c = config_.indicator;
    const std::int64_t fine = (c.capacity + 10 * c.increment) * kFinePerCount + indicator_.zeroOffset() +
                              FineFromMicros(noiseMicros_, c.decimals);
    weight_.Set(fine * (PowerOfTen(6 - c.decimals) / kFinePerCount));
}

Refusal ScaleEngine::Apply(const Step& step, Millis at) {
    switch (step.kind) {
        case StepKind::kWeight:
            overloaded_ = false;
            weight_.Set(step.micros);
            Simulate(at);
            break;
        case StepKind::kRamp:
            overloaded_ = false;
            weight_.RampTo(step.micros, at, step.duration);
            Simulate(at);
            break;
        case StepKind::kNoise:
            noiseMicros_ = step.micros;
            if (overloaded_) {
                Overload();
            }
            Simulate(at);
            break;
        case StepKind::kOverload:
            overloaded_ = true;
            Overload();
            Simulate(at);
            break;
        case StepKind::kMotion:
            indicator_.SetForcedMotion(step.on);
            break;
        case StepKind::kNoReply:
            ignoreCommands_ = step.count;
            break;
        case StepKind::kDelay:
            replyDelay_ = step.duration;
            break;
        case StepKind::kPartial:
            cutNext_ = true;
            break;
        case StepKind::kBadChecksum:
            corruptNext_ = true;
            break;
        case StepKind::kGarbage: {
            std::string noise;
            noise.reserve(static_cast<std::size_t>(step.count));
            // What the line's data bits carry: a 7-bit line has no eighth bit to send.
            const unsigned mask = config_.dataBits == 7 ? 0x7Fu : 0xFFu;
            for (int i = 0; i < step.count; ++i) {
                noise.push_back(static_cast<char>(garbageRandom_() & mask));
            }
            Enqueue(std::max(at, holdUntil_), std::move(noise), PieceKind::kGarbage, kEveryHost);
            break;
        }
        case StepKind::kHangup: {
            // Everything in flight is lost with the line, as is what the host sent; the hosts of a
            // line they connect to are cut off, and their conversations go.
            downUntil_ = at + step.duration;
            hangupToReport_ = downUntil_;
            queue_.clear();
            holdUntil_ = Millis{0};
            std::erase_if(talks_, [](const auto& talk) { return talk.first != kEveryHost; });
            Conversation& line = talks_.at(kEveryHost);
            line.splitter.Clear();
            line.repeating = false;
            line.waitDeadline.reset();
            line.watch.reset();
            line.queuedBytes = 0;
            break;
        }
        case StepKind::kZero:
            return indicator_.Zero(at);
        case StepKind::kTare:
            return indicator_.Tare(at);
        case StepKind::kPresetTare: {
            if (!RowOf(config_.protocol).presetTare) {
                return Refusal::kNoPresetTare;
            }
            const std::int64_t perCount = PowerOfTen(6 - config_.indicator.decimals);
            return indicator_.PresetTare(RoundToMultiple(step.micros, perCount) / perCount);
        }
        case StepKind::kClearTare:
            indicator_.ClearTare();
            break;
        case StepKind::kEnd:
            finished_ = true;
            break;
    }
    return Refusal::kNone;
}

void ScaleEngine::CatchUp(Millis now) {
    for (;;) {
        const Millis stepAt = nextStep_ < script_.size() ? script_[nextStep_].at : kNever;
        const Millis next = std::min(stepAt, nextTick_);
        if (next > now || next == kNever) {
            return;
        }
        if (stepAt <= nextTick_) {
            const Step& step = script_[nextStep_++].step;
            if (const Refusal refusal = Apply(step, stepAt); refusal != Refusal::kNone) {
                refusedSteps_.push_back({stepAt, step, refusal});
            }
        } else {
            Simulate(nextTick_);
        }
    }
}

Refusal ScaleEngine::Control(const Step& step, Millis now) {
    CatchUp(now);
    now_ = now;
    return Apply(step, now);
}

Refusal ScaleEngine::Key(PanelKey key, Millis now) {
    CatchUp(now);
    now_ = now;
    switch (key) {
        case PanelKey::kZero:
            return indicator_.Zero(now);
        case PanelKey::kTare:
            return indicator_.Tare(now);
        case PanelKey::kClearTare:
            indicator_.ClearTare();
            return Refusal::kNone;
        case PanelKey::kPrint:
            if (config_.mode == Mode::kContinuous) {
                printNext_ = true;
            } else if (now >= downUntil_) {
                Emit(ContinuousFrame(config_.protocol, indicator_.Sent(now), true, config_.options), now,
                     PieceKind::kReply, kEveryHost);
            }
            return Refusal::kNone;
    }
    return Refusal::kNone;
}

void ScaleEngine::RunScript(std::vector<TimedStep> script, Millis now) {
    CatchUp(now);
    for (TimedStep& step : script) {
        step.at += now;
    }
    script_ = std::move(script);
    nextStep_ = 0;
}

void ScaleEngine::StopScript() {
    script_.resize(nextStep_);
}

ScaleEngine::Conversation& ScaleEngine::Talk(HostId host) {
    // Only a network server has hosts of their own; a serial line's one host is kEveryHost.
    return talks_.try_emplace(host, config_.protocol, LineTiming{config_.charsPerSecond, host != kEveryHost})
        .first->second;
}

void ScaleEngine::DropHost(HostId host) {
    if (host == kEveryHost || talks_.erase(host) == 0) {
        return;
    }
    std::erase_if(queue_, [host](const Queued& q) { return q.host == host; });
}

void ScaleEngine::Enqueue(Millis due, std::string bytes, PieceKind kind, HostId to, bool restOfCut) {
    // Ordered by due time; among equals, first come first out. New bytes are mostly due last.
    auto after = std::find_if(queue_.rbegin(), queue_.rend(), [&](const Queued& q) { return q.due <= due; });
    Talk(to).queuedBytes += static_cast<std::int64_t>(bytes.size());
    queue_.insert(after.base(), Queued{due, std::move(bytes), restOfCut, kind, to});
}

bool ScaleEngine::Fits(std::size_t size, Millis due, HostId to) const {
    // The line's own rule, applied before the frame is queued: the output waiting when the frame
    // is due is at least what is queued up to then less what the line can carry meanwhile, so a
    // frame skipped here would be skipped by the line too. A line that will be idle takes any frame.
    // A host's line carries what is for it and what is for every host.
    const auto shares = [to](const Queued& q) { return q.host == to || q.host == kEveryHost; };
    std::int64_t waiting = talks_.at(kEveryHost).queuedBytes;
    if (to != kEveryHost) {
        const auto talk = talks_.find(to);
        waiting += talk == talks_.end() ? 0 : talk->second.queuedBytes;
    }
    for (auto q = queue_.rbegin(); q != queue_.rend() && q->due > due; ++q) {
        if (shares(*q)) {
            waiting -= static_cast<std::int64_t>(q->bytes.size());
        }
    }
    const double carried = config_.charsPerSecond * static_cast<double>((due - now_).count()) / 1000.0;
    const double atDue = static_cast<double>(waiting) - carried;
    return atDue <= 0 || atDue + static_cast<double>(size) <= static_cast<double>(config_.outputBound);
}

bool ScaleEngine::Emit(std::string frame, Millis due, PieceKind kind, HostId to) {
    if (frame.empty()) {
        return true;
    }
    due = std::max(due, holdUntil_);
    if (!Fits(frame.size(), due, to)) {
        ++skipped_;
        ++skippedFor_[to];
        return false;
    }
    if (corruptNext_) {
        corruptNext_ = false;
        frame = CorruptFrame(config_.protocol, std::move(frame), config_.options);
    }
    if (cutNext_ && frame.size() >= 2) {
        cutNext_ = false;
        const std::size_t half = frame.size() / 2;
        Enqueue(due, frame.substr(0, half), kind, to);
        holdUntil_ = due + kPartialGap;
        Enqueue(holdUntil_, frame.substr(half), kind, to, true);
        return true;
    }
    Enqueue(due, std::move(frame), kind, to);
    return true;
}

Millis ScaleEngine::FrameTime(Millis start, std::int64_t index) const {
    return start + Millis{index * 1000 / config_.rateHz};
}

void ScaleEngine::HandleCommands(std::string_view received, Millis now, HostId from) {
    // A slice at a time, so that a megabyte of one-character commands is never a million strings.
    while (received.size() > kCommandSlice) {
        HandleCommands(received.substr(0, kCommandSlice), now, from);
        received.remove_prefix(kCommandSlice);
    }
    if (received.empty()) {
        return;
    }
    Answer(Talk(from).splitter.Feed(received, now), now, from);
}

void ScaleEngine::Answer(const std::vector<std::string>& commands, Millis now, HostId from) {
    const bool continuous = config_.mode == Mode::kContinuous;
    Conversation& talk = Talk(from);
    for (const std::string& command : commands) {
        if (ignoreCommands_ > 0) {
            --ignoreCommands_;
            ++counts_.skipped;
            continue;
        }
        Response response = HandleCommand(config_.protocol, command, indicator_, talk.session, now,
                                          continuous, config_.options);
        if (response.cancelWait) {
            talk.waitDeadline.reset();
        }
        if (response.repeat == Repeat::kStart && !talk.repeating) {
            talk.repeating = true;
            talk.streamStart = now;
            talk.frameIndex = 0;
        } else if (response.repeat == Repeat::kStop) {
            talk.repeating = false;
            talk.watch.reset();
        }
        if (response.waitStable) {
            talk.waitDeadline = now + response.waitFor.value_or(config_.stableTimeout);
            talk.weightAtTimeout = response.weightAtTimeout;
            talk.whenStable = std::move(response.whenStable);
            talk.timeoutReply = std::move(response.timeoutReply);
        }
        if (response.watch) {
            talk.watch = response.watch;
            talk.watchStable = false;
        }
        printNext_ = printNext_ || response.printNext;
        if (!response.note.empty()) {
            if (notes_.size() < kMaxNotes) {
                notes_.push_back(std::move(response.note));
            } else {
                ++notesLeftOut_;
            }
        }
        const bool sent = Emit(std::move(response.reply), now + replyDelay_, PieceKind::kReply, from);
        if (response.notACommand) {
            continue;
        }
        ++(!sent ? counts_.skipped : response.refused ? counts_.refused : counts_.answered);
    }
}

Millis ScaleEngine::NextWake(Millis now, bool frames) const {
    Millis wake = kNever;
    if (nextStep_ < script_.size()) {
        wake = std::min(wake, script_[nextStep_].at);
    }
    wake = std::min(wake, nextTick_);
    if (now < downUntil_) {
        return std::min(wake, downUntil_);
    }
    if (!queue_.empty()) {
        wake = std::min(wake, queue_.front().due);
    }
    const bool continuous = config_.mode == Mode::kContinuous;
    if (continuous && frames) {
        wake = std::min(wake, FrameTime(Millis{0}, frameIndex_));
    }
    for (const auto& [host, talk] : talks_) {
        if (talk.repeating && !continuous) {
            wake = std::min(wake, FrameTime(talk.streamStart, talk.frameIndex));
        }
        if (talk.waitDeadline) {
            wake = std::min(wake, std::min(*talk.waitDeadline, now + kStablePoll));
        }
        if (talk.watch) {
            wake = std::min(wake, now + kStablePoll);
        }
        wake = std::min(wake, talk.splitter.Deadline());
    }
    return std::max(wake, now);
}

void ScaleEngine::SetWakes(EngineOutput& out, Millis now) const {
    out.nextWake = NextWake(now);
    out.nextOther = NextWake(now, false);
    if (config_.mode == Mode::kContinuous && now >= downUntil_) {
        out.nextFrame = std::max(FrameTime(Millis{0}, frameIndex_), now);
    }
}

void ScaleEngine::AnswerWaits(Millis now) {
    for (auto& [host, talk] : talks_) {
        if (!talk.waitDeadline) {
            continue;
        }
        const Reading r = indicator_.Sent(now);
        std::string reply;
        if (!r.motion && !talk.whenStable.empty()) {
            reply = HandleCommand(config_.protocol, talk.whenStable, indicator_, talk.session, now,
                                  config_.mode == Mode::kContinuous, config_.options)
                        .reply;
        } else if (!r.motion) {
            reply = StableReply(config_.protocol, r);
        } else if (now < *talk.waitDeadline) {
            continue;
        } else if (!talk.timeoutReply.empty()) {
            reply = talk.timeoutReply;
        } else {
            reply = talk.weightAtTimeout ? StableReply(config_.protocol, r)
                                         : StableTimeoutReply(config_.protocol, r);
        }
        Emit(std::move(reply), now + replyDelay_, PieceKind::kReply, host);
        talk.waitDeadline.reset();
    }
}

void ScaleEngine::AnswerWatches(Millis now) {
    for (auto& [host, talk] : talks_) {
        if (!talk.watch) {
            continue;
        }
        const Reading r = indicator_.Sent(now);
        const std::int64_t weight = r.displayed();
        if (!talk.watchStable) {
            if (!r.motion) {
                Emit(StableReply(config_.protocol, r), now + replyDelay_, PieceKind::kReply, host);
                talk.watchStable = true;
                talk.watchedWeight = weight;
            }
            continue;
        }
        const std::int64_t change =
            weight > talk.watchedWeight ? weight - talk.watchedWeight : talk.watchedWeight - weight;
        const std::int64_t last = talk.watchedWeight < 0 ? -talk.watchedWeight : talk.watchedWeight;
        if (change >= talk.watch->atLeast && 1000 * change >= talk.watch->perMille * last) {
            // A change too slow to show motion is a stable weight already: sent once, as one.
            Emit(StableReply(config_.protocol, r), now + replyDelay_, PieceKind::kReply, host);
            talk.watchStable = !r.motion;
            talk.watchedWeight = weight;
        }
    }
}

void ScaleEngine::StreamFrame(Millis now, Millis start, std::int64_t& index, HostId to) {
    if (FrameTime(start, index) > now) {
        return;
    }
    // A frame due while the rest of a cut frame still waits is skipped, as is any frame the caller
    // ran too late to send.
    if (now >= holdUntil_) {
        Emit(ContinuousFrame(config_.protocol, indicator_.Sent(now), printNext_, config_.options), now,
             PieceKind::kFrame, to);
        printNext_ = false;
    }
    while (FrameTime(start, index) <= now) {
        ++index;
    }
}

EngineOutput ScaleEngine::Advance(Millis now, std::string_view received, HostId from) {
    CatchUp(now);
    now_ = now;
    EngineOutput out;
    out.refusedSteps = std::exchange(refusedSteps_, {});
    if (hangupToReport_) {
        out.hangup = std::max(Millis{0}, *hangupToReport_ - now);
        hangupToReport_.reset();
    }
    if (now < downUntil_) {
        // The line is down: nothing arrives, nothing goes.
        for (auto& [host, talk] : talks_) {
            talk.splitter.Clear();
        }
        out.finished = finished_;
        SetWakes(out, now);
        return out;
    }
    HandleCommands(received, now, from);
    // A protocol framed by silence completes a command when no byte has come for long enough.
    for (auto& [host, talk] : talks_) {
        if (talk.splitter.Deadline() <= now) {
            Answer(talk.splitter.Idle(now), now, host);
        }
    }
    AnswerWaits(now);
    AnswerWatches(now);

    if (config_.mode == Mode::kContinuous) {
        StreamFrame(now, Millis{0}, frameIndex_, kEveryHost);
    } else {
        for (auto& [host, talk] : talks_) {
            if (talk.repeating) {
                StreamFrame(now, talk.streamStart, talk.frameIndex, host);
            }
        }
    }

    while (!queue_.empty() && queue_.front().due <= now) {
        Queued& head = queue_.front();
        out.send += head.bytes;
        out.pieces.push_back({head.bytes.size(), head.restOfCut, head.kind, head.host});
        Talk(head.host).queuedBytes -= static_cast<std::int64_t>(head.bytes.size());
        queue_.pop_front();
    }
    out.skipped = std::exchange(skipped_, 0);
    out.notes = std::exchange(notes_, {});
    out.notesLeftOut = std::exchange(notesLeftOut_, 0);
    out.skippedFor = std::exchange(skippedFor_, {});
    for (auto& [host, talk] : talks_) {
        out.dropped += talk.splitter.TakeDropped();
    }
    counts_.skipped += out.dropped;
    out.finished = finished_;
    SetWakes(out, now);
    return out;
}

}  // namespace quelt::scale
