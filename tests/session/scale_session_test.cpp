// The scale's session on a line, a clock and timers of the test's own: what it writes and when,
// what it tells, how its line hangs up and comes back, and how a run ends.

#include "session/scale_session.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace quelt::test {
namespace {

using namespace std::chrono_literals;
using scale::Millis;

struct Seen {
    Millis at;
    std::string what;  // "host S<CR><LF>", "reply ...", "frame ...", "garbage ..."
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
    *os << seen.at.count() << " ms " << seen.what;
}

class Rig {
public:
    explicit Rig(scale::Protocol protocol, std::int64_t weightMicros = 0) {
        setup.engine.protocol = protocol;
        setup.engine.initialMicros = weightMicros;
        setup.settings = "9600,N,8,1";
        setup.device = "the test's line";
    }

    void start() {
        auto timers = std::make_unique<ManualTimers>(clock);
        timers_ = timers.get();
        session = std::make_unique<ScaleSession>(
            setup,
            [this]() -> std::unique_ptr<SessionLine> {
                auto made = std::make_unique<RecordingLine>(clock);
                made->refuseOpen = refuseOpen;
                made->hosts = hosts;
                made->overdueFrames = overdueFrames;
                line = made.get();
                return made;
            },
            std::move(timers), [this](const std::string& text) { messages.push_back(text); }, clock.reader());
        session->onDone = [this](int status) { doneWith = status; };
        session->onReceived = [this](Millis at, std::string_view bytes) {
            seen.push_back({at, "host " + std::string(bytes)});
        };
        session->onSent = [this](Millis at, std::string_view bytes, scale::PieceKind kind, bool skipped) {
            const char* name = kind == scale::PieceKind::kReply   ? "reply "
                               : kind == scale::PieceKind::kFrame ? "frame "
                                                                  : "garbage ";
            seen.push_back({at, (skipped ? "skipped " : "") + std::string(name) + std::string(bytes)});
        };
        session->start();
    }

    // The host writes `bytes` at `at`.
    void host(Millis at, const std::string& bytes) {
        timers_->runUntil(at);
        line->arrive(bytes);
        timers_->runPosted();
    }
    // On a line that hosts connect to: host `from` writes `bytes` at `at`.
    void send(Millis at, int from, const std::string& bytes) {
        timers_->runUntil(at);
        line->send(from, bytes);
        timers_->runPosted();
    }
    void until(Millis at) { timers_->runUntil(at); }
    ManualTimers& timers() { return *timers_; }

    ScaleSessionSetup setup;
    ManualClock clock;
    std::unique_ptr<ScaleSession> session;
    RecordingLine* line = nullptr;
    bool refuseOpen = false;
    bool hosts = false;          // a line that hosts connect to
    bool overdueFrames = false;  // a line that paces itself and takes a frame handed on late
    std::vector<std::string> messages;
    std::vector<Seen> seen;
    std::optional<int> doneWith;

private:
    ManualTimers* timers_ = nullptr;
};

std::vector<scale::TimedStep> Script(std::string_view text) {
    scale::ScriptParse parsed = scale::ParseScript(text);
    EXPECT_FALSE(parsed.error);
    return parsed.steps;
}

TEST(ScaleSession, AnswersEachCommandWhenItComesAndTellsWhatWentOverTheLine) {
    Rig rig(scale::Protocol::kSics, 12'340'000);
    rig.start();
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_EQ(rig.messages[0],
              "sics, demand, 9600,N,8,1, lb with 2 decimals by 1, capacity 500.00; on /dev/test-line");
    rig.host(250ms, "S\r\n");
    rig.session->control("fault delay 0.5", 1);
    rig.host(400ms, "SI\r\n");
    EXPECT_EQ(rig.timers().wakeAt(), 900ms);
    rig.until(2s);
    const std::vector<Written> written = {{250ms, "S S      12.34 lb\r\n"}, {900ms, "S S      12.34 lb\r\n"}};
    EXPECT_EQ(rig.line->written, written);
    const std::vector<Seen> seen = {{250ms, "host S\r\n"},
                                    {250ms, "reply S S      12.34 lb\r\n"},
                                    {400ms, "host SI\r\n"},
                                    {900ms, "reply S S      12.34 lb\r\n"}};
    EXPECT_EQ(rig.seen, seen);
    EXPECT_EQ(rig.session->engine().counts().answered, 2);
}

TEST(ScaleSession, AHangUpDropsTheLineAndBringsItBackWhenItsTimeIsOver) {
    Rig rig(scale::Protocol::kSics);
    rig.setup.verbose = true;
    rig.start();
    rig.until(1s);
    rig.session->control("fault hangup 2", 1);
    EXPECT_FALSE(rig.line->isOpen());
    EXPECT_EQ(rig.timers().wakeAt(), 3s);
    rig.until(2999ms);
    EXPECT_FALSE(rig.line->isOpen());
    rig.until(3s);
    EXPECT_TRUE(rig.line->isOpen());
    EXPECT_EQ(rig.line->opens, 2);
    const std::vector<std::string> told(rig.messages.begin() + 1, rig.messages.end());
    EXPECT_EQ(told,
              (std::vector<std::string>{"control line 1: fault hangup 2",
                                        "hang-up at 1.000 s, back at 3.000 s", "line back at 3.000 s"}));
}

TEST(ScaleSession, AStopEndsTheRunWithItsSummaryAndTellsTheOwnerFromTheEventLoop) {
    Rig rig(scale::Protocol::kSics);
    rig.start();
    rig.host(1s, "SI\r\n");
    rig.session->stop("Close Port");
    EXPECT_TRUE(rig.session->ended());
    EXPECT_FALSE(rig.doneWith) << "not from inside the stop";
    rig.timers().runPosted();
    EXPECT_EQ(rig.doneWith, 0);
    EXPECT_EQ(rig.messages.back(),
              "ended by Close Port after 1.000 s: received 4 bytes, sent 19 bytes, 0 hang-ups");
    EXPECT_FALSE(rig.line->isOpen());
    rig.host(2s, "SI\r\n");
    EXPECT_EQ(rig.line->written.size(), 1u) << "nothing after the end";
}

TEST(ScaleSession, ALineThatWillNotOpenIsToldAndTheRunEndsWithStatusOne) {
    Rig rig(scale::Protocol::kNci);
    rig.refuseOpen = true;
    rig.start();
    rig.timers().runPosted();
    EXPECT_EQ(rig.messages, std::vector<std::string>{"Cannot open /dev/test-line: refused"});
    EXPECT_EQ(rig.doneWith, 1);
    EXPECT_FALSE(rig.session->running());
}

TEST(ScaleSession, ALineLostByItsOwnerEndsTheRunWithStatusOne) {
    Rig rig(scale::Protocol::kNci);
    rig.start();
    rig.until(500ms);
    rig.session->lineLost("the device went away");
    rig.timers().runPosted();
    EXPECT_EQ(rig.doneWith, 1);
    ASSERT_GE(rig.messages.size(), 3u);
    EXPECT_EQ(rig.messages[1], "/dev/test-line was lost: the device went away");
    EXPECT_EQ(rig.messages[2].substr(0, 35), "ended by the loss of the line after");
}

TEST(ScaleSession, KeysAndAScriptStartedLaterTakeEffectAtOnce) {
    Rig rig(scale::Protocol::kSics, 30'000'000);
    rig.start();
    rig.until(1s);
    EXPECT_EQ(rig.session->key(scale::PanelKey::kTare), scale::Refusal::kNone);
    rig.host(1s, "SI\r\n");
    rig.until(2s);
    rig.session->runScript(Script("0 weight 40\n0.5 weight 50\n1 end\n"));
    EXPECT_EQ(rig.timers().wakeAt(), 2500ms);
    rig.host(2600ms, "SI\r\n");
    EXPECT_FALSE(rig.session->ended());
    rig.session->stopScript();
    EXPECT_FALSE(rig.timers().wakeAt()) << "no step left to wake for";
    rig.until(10s);
    EXPECT_FALSE(rig.session->ended()) << "the end step was dropped with the rest";
    rig.session->runScript(Script("1 end\n"));
    rig.until(12s);
    EXPECT_TRUE(rig.session->ended());
    EXPECT_EQ(rig.messages.back().substr(0, 34), "ended by the script's end after 11");
    ASSERT_EQ(rig.line->written.size(), 2u);
    EXPECT_EQ(rig.line->written[0].bytes, "S S       0.00 lb\r\n");
    EXPECT_EQ(rig.line->written[1].bytes, "S D      20.00 lb\r\n");  // 50 less the tare of 30, moving
}

// On a line that hosts connect to, each host's commands are its own and answered to it alone, a
// repeat goes to its host until the host goes, garbage goes to every host; the hosts' comings and
// goings are told with --verbose, a refusal always, and the summary counts them.
TEST(ScaleSession, OnALineHostsConnectToEachHostIsAnsweredAlone) {
    Rig rig(scale::Protocol::kSics, 12'340'000);
    rig.hosts = true;
    rig.setup.verbose = true;
    rig.start();
    rig.line->join(1);
    rig.line->join(2);
    rig.send(100ms, 1, "S");
    rig.send(100ms, 2, "SIR\r\n");
    rig.send(200ms, 1, "I\r\n");
    rig.until(250ms);
    rig.line->leave(2);
    rig.until(1s);
    rig.session->control("fault garbage 3", 1);
    rig.line->refuse("one too many");
    rig.session->stop("SIGTERM");

    const std::string weight = "S S      12.34 lb\r\n";
    ASSERT_EQ(rig.line->written.size(), 4u);
    EXPECT_EQ(rig.line->written[0], (Written{100ms, weight, 2}));
    EXPECT_EQ(rig.line->written[1], (Written{200ms, weight, 2}));
    EXPECT_EQ(rig.line->written[2], (Written{200ms, weight, 1}));
    EXPECT_EQ(rig.line->written[3].at, 1s);
    EXPECT_EQ(rig.line->written[3].host, 0) << "garbage is for every host";
    EXPECT_EQ(rig.line->written[3].bytes.size(), 3u);
    const std::vector<std::string> told(rig.messages.begin() + 1, rig.messages.end());
    EXPECT_EQ(told,
              (std::vector<std::string>{
                  "at 0.000 s: host 1 connected", "at 0.000 s: host 2 connected", "at 0.250 s: host 2 left",
                  "control line 1: fault garbage 3", "a host refused: one too many",
                  "ended by SIGTERM after 1.000 s: received 9 bytes, sent 60 bytes, 0 hang-ups, 2 hosts "
                  "connected, 1 left, 1 refused"}));
}

// A host that does not read has what is for it skipped and counted, each host on its own, and
// named once a second with --verbose; the other hosts get everything.
TEST(ScaleSession, WhatAHostWasTooFarBehindForIsSkippedForItAloneAndCounted) {
    Rig rig(scale::Protocol::kSics);
    rig.setup.engine.mode = scale::Mode::kContinuous;
    rig.setup.engine.rateHz = 10;
    rig.hosts = true;
    rig.setup.verbose = true;
    rig.start();
    rig.line->join(1);
    rig.line->join(2);
    rig.line->behind = {2};
    rig.until(950ms);
    rig.send(950ms, 2, "SI\r\n");
    rig.send(950ms, 1, "SI\r\n");
    rig.session->stop("SIGTERM");

    ASSERT_EQ(rig.line->written.size(), 11u) << "every frame, and host 1's reply";
    EXPECT_EQ(rig.line->written.back(), (Written{950ms, "S S       0.00 lb\r\n", 1}));
    EXPECT_EQ(rig.session->skippedFrames(), 10) << "nine frames and a reply for host 2";
    const auto named = std::count_if(rig.messages.begin(), rig.messages.end(),
                                     [](const std::string& m) { return m.starts_with("frame skipped"); });
    EXPECT_EQ(named, 1);
    EXPECT_NE(std::find(rig.messages.begin(), rig.messages.end(),
                        "frame skipped at 0.100 s: a host still holds a second of output (1 frame so far)"),
              rig.messages.end());
    EXPECT_TRUE(rig.messages.back().ends_with(
        ", 2 hosts connected, 0 left, 0 refused, 10 frames skipped for hosts that were behind"))
        << rig.messages.back();
}

// On a line that paces its own output, the wake for a frame at the rate comes when the line would
// have carried it (18 bytes at 960 a second: 17.7 ms after its first byte's time, so 18 ms), and
// the frame goes as overdue by that much: one wake a frame. The first frame, of a size not known
// yet, goes when it is due; whatever else is due in between still runs at its own time, and takes
// the frame due by then with it. A line the driver paces gets every frame when it is due.
TEST(ScaleSession, OnALineThatPacesItselfAFrameGoesOnceTheLineWouldHaveCarriedIt) {
    for (const bool paces : {true, false}) {
        SCOPED_TRACE(paces ? "a line that paces itself" : "a device");
        Rig rig(scale::Protocol::kToledo);
        rig.setup.engine.mode = scale::Mode::kContinuous;
        rig.setup.engine.rateHz = 10;
        rig.setup.script = Script("0.305 fault garbage 3\n");
        rig.overdueFrames = paces;
        rig.start();
        rig.until(450ms);
        std::vector<Millis> at;
        for (const Written& w : rig.line->written)
            at.push_back(w.at);
        using Late = RecordingLine::Overdue;
        if (paces) {
            EXPECT_EQ(at, (std::vector<Millis>{0ms, 118ms, 218ms, 305ms, 305ms, 418ms}));
            EXPECT_EQ(rig.line->overdue,
                      (std::vector<Late>{{118ms, 18ms}, {218ms, 18ms}, {305ms, 5ms}, {418ms, 18ms}}));
            EXPECT_EQ(rig.line->written[1].bytes.size(), 18u);
            EXPECT_EQ(rig.timers().wakeAt(), 518ms);
        } else {
            EXPECT_EQ(at, (std::vector<Millis>{0ms, 100ms, 200ms, 300ms, 305ms, 400ms}));
            EXPECT_TRUE(rig.line->overdue.empty());
            EXPECT_EQ(rig.timers().wakeAt(), 500ms);
        }
    }
}

}  // namespace
}  // namespace quelt::test
