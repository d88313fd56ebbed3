#pragma once
// The scale as a whole: the indicator, one protocol, the mode, the script and the faults. The front
// end feeds it received bytes and the time; it answers with the bytes to send now, whether the
// line must drop, whether the run is over, and when it next wants to run.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scale/indicator.h"
#include "scale/protocol.h"
#include "scale/ramped_weight.h"
#include "scale/script.h"

namespace quelt::scale {

enum class Mode { kContinuous, kDemand };

struct EngineConfig {
    Protocol protocol = Protocol::kToledo;
    Mode mode = Mode::kDemand;
    int rateHz = 10;  // frames per second in continuous mode and while a repeat runs; 1 to 1000
    IndicatorConfig indicator;
    std::int64_t initialMicros = 0;  // the weight on the platform at the start, six decimal places
    std::uint32_t seed = 1;          // makes noise and garbage reproducible
    ProtocolOptions options;
    Millis stableTimeout{3000};  // how long SMA P and SICS S wait for a stable weight

    // The line the bytes go out on. Seven data bits carry no byte above 127. The output that may
    // wait for the line is about a second of its time (the front end gives the line's own bound):
    // a frame that would bring the waiting output above it is skipped whole and counted.
    int dataBits = 8;
    double charsPerSecond = 960;     // 9600,N,8,1
    std::int64_t outputBound = 960;  // characters
};

// No wake-up is due: run again when bytes arrive or a control line comes.
inline constexpr Millis kNever = Millis::max();

// What a piece of output is, for one who watches the line.
enum class PieceKind {
    kReply,    // the answer to a command, or a frame the print key sent
    kFrame,    // a frame sent at the rate: continuous mode or a repeat
    kGarbage,  // the "garbage" fault
};

// Who sent a command, and whom a piece of output is for. A line that hosts connect to (a network
// server) is one conversation per host: each host's bytes are split into commands of its own, and
// the reply to a command, a repeat it started and the answer to its wait for stability go to that
// host alone; frames at the rate, a printed frame and garbage go to every host. The faults are the
// indicator's: "no-reply" counts commands from any host, and "delay", "partial" and
// "bad-checksum" take the next reply or frame, whoever it is for. A serial line is one host,
// kEveryHost.
using HostId = int;
inline constexpr HostId kEveryHost = 0;

// One frame, reply, half of a cut frame or burst of garbage within EngineOutput::send. The line
// takes each piece whole or skips it whole, and the rest of a cut frame goes with its first half.
struct OutputPiece {
    std::size_t size = 0;
    bool restOfCut = false;  // the second half of a frame the "partial" fault cut
    PieceKind kind = PieceKind::kReply;
    HostId host = kEveryHost;
};

// The host's commands so far. Answered: carried out, with its reply (if it has one) sent or queued.
// Refused: unknown, or zero or tare refused. Skipped: not answered at all: ignored by the
// "no-reply" fault, dropped as longer than kMaxCommand, or a reply the line was too far behind for.
struct CommandCounts {
    std::int64_t answered = 0;
    std::int64_t refused = 0;
    std::int64_t skipped = 0;
};

// The keys on the indicator's front panel.
enum class PanelKey { kZero, kTare, kClearTare, kPrint };

// Why a key (or the step that presses it) was refused, in words: "the weight is not stable".
std::string RefusalText(PanelKey key, Refusal refusal);

// A step of the script that pressed a key the indicator refused.
struct RefusedStep {
    Millis at{0};
    Step step;
    Refusal refusal = Refusal::kNone;
};

struct EngineOutput {
    std::string send;                 // write these bytes now, piece by piece
    std::vector<OutputPiece> pieces;  // the pieces of `send`, in order
    std::optional<Millis> hangup;     // drop the line now and bring it back after this long
    bool finished = false;            // the script reached "end": exit 0 after writing `send`
    Millis nextWake = kNever;         // run Advance again at this time at the latest
    // Of nextWake, the next frame at the rate in continuous mode (kNever when none is coming, as
    // while the line is down), and the earliest of every other reason to run: a front end whose
    // line takes a frame handed on late may run for that frame a little after it is due.
    Millis nextFrame = kNever;
    Millis nextOther = kNever;
    std::int64_t skipped = 0;  // frames skipped since the last call: the line is behind
    // Of those, how many for each host they were for (kEveryHost: the frames for every host).
    std::map<HostId, std::int64_t> skippedFor;
    std::int64_t dropped = 0;               // commands dropped since the last call: longer than kMaxCommand
    std::vector<RefusedStep> refusedSteps;  // script steps refused since the last call
    // What the replies since the last call meant, where a reply is worth a line (Response::note),
    // the first kMaxNotes of them; notesLeftOut counts the rest.
    std::vector<std::string> notes;
    std::int64_t notesLeftOut = 0;
};

// The most notes one call of Advance hands on: a flood of refused requests is counted, not kept.
inline constexpr std::size_t kMaxNotes = 16;

class ScaleEngine {
public:
    explicit ScaleEngine(EngineConfig config, std::vector<TimedStep> script = {});

    // One step from a control line, taking effect at `now`. Zero and tare are the front panel's
    // keys and may be refused as they are; a preset tare also where the protocol has none.
    Refusal Control(const Step& step, Millis now);
    // A key of the front panel pressed at `now`: zero and tare as the commands do (refused in
    // motion, out of range), clear tare, and print: one frame in the protocol's continuous layout
    // now (with the print bit where it has one), or in continuous mode the print bit in the next
    // frame. Nothing is printed while the line is down.
    Refusal Key(PanelKey key, Millis now);
    // Runs `script` from `now` on, its times counted from `now`, in place of the steps not yet
    // taken; StopScript drops the steps not yet taken.
    void RunScript(std::vector<TimedStep> script, Millis now);
    void StopScript();
    // The script with the times it runs at, and how many of its steps have been taken.
    const std::vector<TimedStep>& script() const { return script_; }
    std::size_t stepsTaken() const { return nextStep_; }
    const CommandCounts& counts() const { return counts_; }

    // Runs the script, the weight and the faults up to `now`, handles `received` (sent by `from`),
    // and returns what to do. Times never go backwards between calls.
    EngineOutput Advance(Millis now, std::string_view received = {}, HostId from = kEveryHost);
    // A host that went away: its unfinished command, the replies still waiting for it, its repeat
    // and its wait for stability go with it. A hang-up ends every host's conversation.
    void DropHost(HostId host);

    Reading Read(Millis now) const { return indicator_.Read(now); }
    const Indicator& indicator() const { return indicator_; }
    bool finished() const { return finished_; }
    const EngineConfig& config() const { return config_; }

private:
    struct Queued {
        Millis due;
        std::string bytes;
        bool restOfCut = false;
        PieceKind kind = PieceKind::kReply;
        HostId host = kEveryHost;
    };
    // What the scale keeps for one host between its commands.
    struct Conversation {
        Conversation(Protocol protocol, const LineTiming& line) : splitter(protocol, line) {
            session.networkHost = line.networkHost;
        }
        CommandSplitter splitter;
        Session session;
        bool repeating = false;  // SMA R, SICS SIR
        Millis streamStart{0};   // of the repeat, in demand mode
        std::int64_t frameIndex = 0;
        std::optional<Millis> waitDeadline;  // SMA P, SICS S in motion
        bool weightAtTimeout = false;        // SICS SC: the weight as it is at the deadline
        std::string whenStable;              // SICS ZC, TC: the command that acts once stable
        std::string timeoutReply;            // and its answer at the deadline
        std::optional<ChangeWatch> watch;    // SICS SR
        bool watchStable = false;            // the watch sent a stable weight and waits for a change
        std::int64_t watchedWeight = 0;      // that weight, displayed, in the unit sent
        std::int64_t queuedBytes = 0;        // of queue_, for this host alone
    };

    void CatchUp(Millis now);
    Refusal Apply(const Step& step, Millis at);
    void Simulate(Millis at);
    // Puts the overload's load on the platform.
    void Overload();
    bool Moving() const;
    Conversation& Talk(HostId host);
    void HandleCommands(std::string_view received, Millis now, HostId from);
    void Answer(const std::vector<std::string>& commands, Millis now, HostId from);
    void AnswerWaits(Millis now);
    void AnswerWatches(Millis now);
    // One frame at the rate when one is due on the stream that started at `start`.
    void StreamFrame(Millis now, Millis start, std::int64_t& index, HostId to);
    // False when the frame was skipped because the line is behind.
    bool Emit(std::string frame, Millis due, PieceKind kind = PieceKind::kReply, HostId to = kEveryHost);
    bool Fits(std::size_t size, Millis due, HostId to) const;
    void Enqueue(Millis due, std::string bytes, PieceKind kind, HostId to, bool restOfCut = false);
    Millis FrameTime(Millis start, std::int64_t index) const;
    // The earliest reason to run; with `frames` false, leaving continuous mode's next frame out.
    Millis NextWake(Millis now, bool frames = true) const;
    void SetWakes(EngineOutput& out, Millis now) const;

    EngineConfig config_;
    Indicator indicator_;
    // kEveryHost's is always there; a host's from its first bytes until it goes.
    std::map<HostId, Conversation> talks_;
    std::vector<TimedStep> script_;
    std::size_t nextStep_ = 0;
    bool finished_ = false;
    std::vector<RefusedStep> refusedSteps_;  // since the last Advance

    // The weight: a base that may ramp, plus noise sampled on every simulation tick.
    RampedWeight weight_;
    std::int64_t noiseMicros_ = 0;
    bool overloaded_ = false;  // from "overload" to the next weight or ramp
    Millis nextTick_ = kNever;
    std::mt19937 noiseRandom_;
    std::mt19937 garbageRandom_;

    // Output.
    std::deque<Queued> queue_;
    std::int64_t skipped_ = 0;  // since the last Advance
    std::vector<std::string> notes_;
    std::int64_t notesLeftOut_ = 0;
    std::map<HostId, std::int64_t> skippedFor_;
    CommandCounts counts_;
    Millis now_{0};                // the time of the call under way
    std::int64_t frameIndex_ = 0;  // of continuous mode's stream, to every host, from time 0
    bool printNext_ = false;

    // Faults.
    int ignoreCommands_ = 0;
    Millis replyDelay_{0};
    bool cutNext_ = false;
    bool corruptNext_ = false;
    Millis holdUntil_{0};  // the rest of a cut frame goes first
    Millis downUntil_{0};
    std::optional<Millis> hangupToReport_;
};

}  // namespace quelt::scale
