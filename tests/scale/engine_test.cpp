#include "scale/engine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quelt::scale {
namespace {

using namespace std::chrono_literals;

std::vector<TimedStep> Script(std::string_view text) {
    ScriptParse parsed = ParseScript(text);
    EXPECT_FALSE(parsed.error) << parsed.error->Text();
    return parsed.steps;
}

EngineConfig Config(Protocol protocol, Mode mode = Mode::kDemand) {
    EngineConfig config;
    config.protocol = protocol;
    config.mode = mode;
    return config;
}

// STX and the rest: a hex escape would swallow the digits after it.
std::string Stx(std::string_view rest) {
    return "\x02" + std::string(rest);
}

// `n` requests in one read.
std::string Times(int n, std::string_view request) {
    std::string burst;
    for (int i = 0; i < n; ++i) {
        burst += request;
    }
    return burst;
}

// Everything the engine sends from `from` to `to`, running it whenever it asks to.
std::string RunUntil(ScaleEngine& engine, Millis from, Millis to) {
    std::string sent;
    Millis now = from;
    while (now <= to) {
        const EngineOutput out = engine.Advance(now);
        sent += out.send;
        if (out.nextWake == kNever) {
            break;
        }
        now = std::max(out.nextWake, now + 1ms);
    }
    return sent;
}

TEST(EngineTest, ARampShowsMotionThenSettlesHalfASecondAfter) {
    ScaleEngine engine(Config(Protocol::kSics), Script("0 weight 0\n1 ramp 12.34 over 1.5\n"));
    const auto ask = [&](Millis at) { return engine.Advance(at, "SI\r\n").send; };
    EXPECT_EQ(ask(500ms), "S S       0.00 lb\r\n");
    EXPECT_EQ(ask(1200ms).substr(0, 4), "S D ");
    EXPECT_EQ(ask(2400ms).substr(0, 4), "S D ");
    EXPECT_EQ(ask(2600ms), "S D      12.34 lb\r\n");
    EXPECT_EQ(ask(2999ms), "S D      12.34 lb\r\n");
    EXPECT_EQ(ask(3000ms), "S S      12.34 lb\r\n");
}

TEST(EngineTest, ZeroAndTareChangeTheFollowingReplies) {
    EngineConfig config = Config(Protocol::kSma);
    config.initialMicros = 1'500'000;
    ScaleEngine engine(config);
    EXPECT_EQ(engine.Advance(1s, "\nT\r").send, "\n 1N        0.00lb \r");
    EXPECT_EQ(engine.Advance(2s, "\nC\r\nZ\r\nW\r").send,
              "\n 1G        1.50lb \r\nZ1G        0.00lb \r\nZ1G        0.00lb \r");
}

TEST(EngineTest, ContinuousModeSendsAtTheRate) {
    EngineConfig config = Config(Protocol::kToledo, Mode::kContinuous);
    config.rateHz = 4;
    ScaleEngine engine(config);
    EngineOutput out = engine.Advance(0ms);
    EXPECT_EQ(out.send.size(), 18u);
    EXPECT_EQ(out.nextWake, 250ms);
    EXPECT_EQ(engine.Advance(100ms).send, "");
    EXPECT_EQ(RunUntil(engine, 250ms, 1000ms).size(), 4 * 18u);  // 250, 500, 750, 1000
}

TEST(EngineTest, ToledoPrintInContinuousModeMarksTheNextFrameOnly) {
    ScaleEngine engine(Config(Protocol::kToledo, Mode::kContinuous));
    engine.Advance(0ms);
    EXPECT_EQ(engine.Advance(50ms, "P").send, "");
    const std::string marked = engine.Advance(100ms).send;
    const std::string plain = engine.Advance(200ms).send;
    ASSERT_EQ(marked.size(), 18u);
    ASSERT_EQ(plain.size(), 18u);
    EXPECT_EQ(marked[3] & 0x08, 0x08);
    EXPECT_EQ(plain[3] & 0x08, 0);
}

TEST(EngineTest, SmaRepeatStreamsUntilTheNextCommand) {
    EngineConfig config = Config(Protocol::kSma);
    config.rateHz = 10;
    ScaleEngine engine(config);
    EXPECT_EQ(engine.Advance(1000ms, "\nR\r").send, "\nZ1G        0.00lb \r");
    EXPECT_EQ(engine.Advance(1100ms).send, "\nZ1G        0.00lb \r");
    EXPECT_EQ(engine.Advance(1150ms, "\nS\r").send, "");
    const EngineOutput out = engine.Advance(1200ms);
    EXPECT_EQ(out.send, "");
    EXPECT_EQ(out.nextWake, kNever);
}

TEST(EngineTest, WaitForStabilityAnswersWhenStableOrTimesOut) {
    EngineConfig config = Config(Protocol::kSma);
    config.stableTimeout = 2s;
    ScaleEngine engine(config, Script("1 weight 5\n"));
    EXPECT_EQ(engine.Advance(1100ms, "\nP\r").send, "");
    EXPECT_EQ(RunUntil(engine, 1101ms, 1499ms), "");
    EXPECT_EQ(engine.Advance(1500ms).send, "\n 1G        5.00lb \r");

    engine.Control(Step{StepKind::kMotion, 0, {}, 0, true}, 2s);
    EXPECT_EQ(engine.Advance(2s, "\nP\r").send, "");
    EXPECT_EQ(RunUntil(engine, 2001ms, 3999ms), "");
    EXPECT_EQ(engine.Advance(4s).send, "\n 1G  ----------   \r");
}

TEST(EngineTest, SicsScGivesTheStableWeightWithinItsTimeoutElseTheDynamicOne) {
    EngineConfig config = Config(Protocol::kSics);
    config.stableTimeout = 1s;
    ScaleEngine engine(config);
    engine.Control(*ParseStep("weight 5", 1).step, 1s);  // moving until 1.5 s
    EXPECT_EQ(engine.Advance(1100ms, "SC 2500\r\n").send, "");
    EXPECT_EQ(RunUntil(engine, 1100ms, 1450ms), "");
    EXPECT_EQ(RunUntil(engine, 1450ms, 1600ms), "S S       5.00 lb\r\n");
    // Never stable: the weight as it is once the host's time-out is over, and only then.
    engine.Control(*ParseStep("motion on", 1).step, 3s);
    EXPECT_EQ(engine.Advance(3s, "SC 300\r\n").send, "");
    EXPECT_EQ(RunUntil(engine, 3s, 3290ms), "");
    EXPECT_EQ(RunUntil(engine, 3290ms, 4s), "S D       5.00 lb\r\n");
    // Without one, the scale's own time-out; S itself gives up with S I.
    EXPECT_EQ(engine.Advance(5s, "SC\r\n").send, "");
    EXPECT_EQ(RunUntil(engine, 5s, 5990ms), "");
    EXPECT_EQ(RunUntil(engine, 5990ms, 6100ms), "S D       5.00 lb\r\n");
    EXPECT_EQ(engine.Advance(7s, "S\r\n").send, "");
    EXPECT_EQ(RunUntil(engine, 7s, 8100ms), "S I\r\n");
}

TEST(EngineTest, SicsZcAndTcActOnceStableWithinTheirTimeoutElseSayNotNow) {
    ScaleEngine engine(Config(Protocol::kSics));
    engine.Control(*ParseStep("weight 2", 1).step, 1s);  // moving until 1.5 s
    EXPECT_EQ(engine.Advance(1100ms, "TC 2000\r\n").send, "");
    EXPECT_EQ(engine.Read(1400ms).tare, 0);
    EXPECT_EQ(RunUntil(engine, 1100ms, 1600ms), "TC S       2.00 lb\r\n");
    EXPECT_EQ(engine.Read(1600ms).tare, 200);
    engine.Control(*ParseStep("motion on", 1).step, 2s);
    EXPECT_EQ(engine.Advance(2s, "ZC 500\r\n").send, "");
    EXPECT_EQ(RunUntil(engine, 2s, 2490ms), "");
    EXPECT_EQ(RunUntil(engine, 2490ms, 3s), "ZC I\r\n");
    EXPECT_EQ(engine.Read(3s).gross, 200);  // no zero was taken
    EXPECT_EQ(engine.Advance(3s, "ZC 500\r\n").send, "");
    engine.Control(*ParseStep("motion off", 1).step, 3200ms);
    EXPECT_EQ(RunUntil(engine, 3200ms, 3300ms), "ZC A\r\n");
    EXPECT_EQ(engine.Read(3300ms).gross, 0);
}

TEST(EngineTest, SicsSrSendsTheStableWeightThenEachChangeAndTheNextStableOne) {
    EngineConfig config = Config(Protocol::kSics);
    config.initialMicros = 10'000'000;
    ScaleEngine engine(config);
    const auto weigh = [&](std::string_view text, Millis at) {
        engine.Control(*ParseStep(text, 1).step, at);
    };
    EXPECT_EQ(engine.Advance(1s, "SR\r\n").send, "S S      10.00 lb\r\n");
    weigh("weight 10.20", 1100ms);  // 20 digits: below the 30 of the least change
    EXPECT_EQ(RunUntil(engine, 1100ms, 2s), "");
    weigh("weight 11.20", 2s);  // 120 digits: below 12.5 % of 10.00 lb
    EXPECT_EQ(RunUntil(engine, 2s, 3s), "");
    weigh("weight 12.00", 3s);
    EXPECT_EQ(RunUntil(engine, 3s, 4s), "S D      12.00 lb\r\nS S      12.00 lb\r\n");
    // Another command ends it, as cancel does.
    EXPECT_EQ(engine.Advance(5s, "SI\r\n").send, "S S      12.00 lb\r\n");
    weigh("weight 20", 5s);
    EXPECT_EQ(RunUntil(engine, 5s, 6s), "");
    // With a preset change: 0.50 lb.
    EXPECT_EQ(engine.Advance(7s, "SR 0.50 lb\r\n").send, "S S      20.00 lb\r\n");
    weigh("weight 20.49", 7s);
    EXPECT_EQ(RunUntil(engine, 7s, 8s), "");
    // A step of one digit shows no motion: the change is sent once, as the stable weight it is.
    weigh("weight 20.50", 8s);
    EXPECT_EQ(RunUntil(engine, 8s, 9s), "S S      20.50 lb\r\n");
    EXPECT_EQ(engine.Advance(9s, "C\r\n").send, "C B\r\nC A\r\n");
    weigh("weight 30", 9s);
    EXPECT_EQ(RunUntil(engine, 9s, 10s), "");
}

TEST(EngineTest, TheSicsHostUnitTakesWaitsAndRepeats) {
    EngineConfig config = Config(Protocol::kSics);
    config.initialMicros = 10'000'000;
    ScaleEngine engine(config);
    EXPECT_EQ(engine.Advance(1s, "M21 0 0\r\n").send, "M21 A\r\n");
    engine.Control(*ParseStep("weight 12", 1).step, 2s);
    EXPECT_EQ(engine.Advance(2s, "S\r\n").send, "");
    EXPECT_EQ(RunUntil(engine, 2s, 3s), "S S       5443 g\r\n");  // 12 lb
    EXPECT_EQ(engine.Advance(4s, "SIR\r\n").send, "S S       5443 g\r\n");
    EXPECT_EQ(engine.Key(PanelKey::kPrint, 4050ms), Refusal::kNone);
    EXPECT_EQ(engine.Advance(4050ms).send, "S S       5443 g\r\n");
    // The window reads the display's pounds.
    EXPECT_EQ(engine.Read(4s).unit, Unit::kLb);
}

TEST(EngineTest, NoReplyIgnoresTheNextCommands) {
    ScaleEngine engine(Config(Protocol::kNci), Script("0 fault no-reply 2\n0 weight 1\n"));
    EXPECT_EQ(engine.Advance(1s, "W\rZ\r").send, "");
    EXPECT_EQ(engine.Advance(2s, "W\r").send, "\n001.00lb\r\n0p0\r\x03");  // the Z was not carried out
}

TEST(EngineTest, DelayAnswersLate) {
    ScaleEngine engine(Config(Protocol::kSics), Script("0 fault delay 0.8\n"));
    EngineOutput out = engine.Advance(1s, "SI\r\n");
    EXPECT_EQ(out.send, "");
    EXPECT_EQ(out.nextWake, 1800ms);
    EXPECT_EQ(engine.Advance(1799ms).send, "");
    EXPECT_EQ(engine.Advance(1800ms).send, "S S       0.00 lb\r\n");
    engine.Control(Step{StepKind::kDelay, 0, 0ms, 0, false}, 2s);
    EXPECT_EQ(engine.Advance(2s, "SI\r\n").send, "S S       0.00 lb\r\n");
}

TEST(EngineTest, PartialCutsTheNextFrameInTwo) {
    ScaleEngine engine(Config(Protocol::kSics), Script("0 fault partial\n"));
    const std::string whole = "S S       0.00 lb\r\n";
    EngineOutput out = engine.Advance(1s, "SI\r\n");
    EXPECT_EQ(out.send, whole.substr(0, whole.size() / 2));
    EXPECT_EQ(out.nextWake, 1200ms);
    // A reply asked for meanwhile waits behind the rest of the cut frame.
    EXPECT_EQ(engine.Advance(1100ms, "SI\r\n").send, "");
    EXPECT_EQ(engine.Advance(1200ms).send, whole.substr(whole.size() / 2) + whole);
    EXPECT_EQ(engine.Advance(2s, "SI\r\n").send, whole);
}

TEST(EngineTest, BadChecksumSpoilsOneFrame) {
    ScaleEngine engine(Config(Protocol::kToledo, Mode::kContinuous), Script("0.05 fault bad-checksum\n"));
    const std::string good = engine.Advance(0ms).send;
    const std::string bad = engine.Advance(100ms).send;
    const std::string after = engine.Advance(200ms).send;
    ASSERT_EQ(bad.size(), good.size());
    EXPECT_EQ(bad.substr(0, 17), good.substr(0, 17));
    EXPECT_NE(bad[17], good[17]);
    EXPECT_EQ(after, good);
}

TEST(EngineTest, BadChecksumWithoutAChecksumChangesADigit) {
    ScaleEngine engine(Config(Protocol::kSma), Script("0 fault bad-checksum\n"));
    EXPECT_EQ(engine.Advance(1s, "\nW\r").send, "\nZ1G        0.01lb \r");
}

TEST(EngineTest, GarbageIsReproducibleFromTheSeed) {
    const auto garbage = [](std::uint32_t seed) {
        EngineConfig config = Config(Protocol::kNci);
        config.seed = seed;
        ScaleEngine engine(config, Script("1 fault garbage 16\n"));
        EXPECT_EQ(engine.Advance(500ms).nextWake, 1s);
        return engine.Advance(1s).send;
    };
    EXPECT_EQ(garbage(7).size(), 16u);
    EXPECT_EQ(garbage(7), garbage(7));
    EXPECT_NE(garbage(7), garbage(8));
}

// A 7-bit line carries no eighth bit, so the garbage it sends has none.
TEST(EngineTest, GarbageHasOnlyTheBitsTheLineCarries) {
    const auto garbage = [](int dataBits) {
        EngineConfig config = Config(Protocol::kToledo);
        config.dataBits = dataBits;
        ScaleEngine engine(config, Script("0 fault garbage 256\n"));
        return engine.Advance(0ms).send;
    };
    const auto highBytes = [](const std::string& bytes) {
        return std::count_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    };
    EXPECT_EQ(garbage(7).size(), 256u);
    EXPECT_EQ(highBytes(garbage(7)), 0);
    EXPECT_GT(highBytes(garbage(8)), 64);
}

// Every piece of the output is one frame, reply or burst: the line takes it whole or skips it.
TEST(EngineTest, TheOutputComesInPiecesAndTheRestOfACutFrameSaysSo) {
    ScaleEngine engine(Config(Protocol::kSics), Script("0 fault garbage 5\n0 fault partial\n"));
    EngineOutput out = engine.Advance(1s, "SI\r\nSI\r\n");
    ASSERT_EQ(out.pieces.size(), 2u);
    EXPECT_EQ(out.pieces[0].size, 5u);
    EXPECT_EQ(out.pieces[1].size, 9u);  // the first half of the first reply
    EXPECT_FALSE(out.pieces[1].restOfCut);
    out = engine.Advance(1200ms);
    ASSERT_EQ(out.pieces.size(), 2u);
    EXPECT_EQ(out.pieces[0].size, 10u);
    EXPECT_TRUE(out.pieces[0].restOfCut);
    EXPECT_EQ(out.pieces[1].size, 19u);
    EXPECT_FALSE(out.pieces[1].restOfCut);
    EXPECT_EQ(out.send.size(), 29u);
}

// 2000 requests in one read: the replies that fit in a second of line time are sent, each whole,
// and the rest are skipped and counted, for every protocol; none piles up for later.
TEST(EngineTest, RepliesToABurstObeyTheOutputBound) {
    struct Case {
        Protocol protocol;
        std::string request;
    };
    const std::vector<Case> cases = {{Protocol::kSics, "SI\r\n"},
                                     {Protocol::kToledo, "P"},
                                     {Protocol::kNci, "W"},
                                     {Protocol::kSma, "\nW\r"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ProtocolName(c.protocol)));
        EngineConfig config = Config(c.protocol);
        config.charsPerSecond = 960;
        config.outputBound = 960;
        ScaleEngine engine(config);
        const std::string one = engine.Advance(0ms, c.request).send;
        ASSERT_FALSE(one.empty());

        const EngineOutput out = engine.Advance(10s, Times(2000, c.request));
        const auto replies = static_cast<std::int64_t>(out.pieces.size());
        EXPECT_EQ(replies + out.skipped, 2000);
        EXPECT_EQ(replies, static_cast<std::int64_t>(960 / one.size()));
        for (const OutputPiece& piece : out.pieces) {
            EXPECT_EQ(piece.size, one.size());
        }
        EXPECT_EQ(out.send.size(), static_cast<std::size_t>(replies) * one.size());
        EXPECT_EQ(RunUntil(engine, 10s + 1ms, 20s), "") << "nothing waits for later";
    }
}

// With a delay the replies wait in the engine; what it keeps for later is what the line can carry
// by then, plus the bound, and no more.
TEST(EngineTest, DelayedRepliesToABurstAreBoundedByWhatTheLineCarriesMeanwhile) {
    EngineConfig config = Config(Protocol::kSics);
    config.charsPerSecond = 960;
    config.outputBound = 960;
    ScaleEngine engine(config, Script("0 fault delay 2\n"));
    EngineOutput out = engine.Advance(1s, Times(2000, "SI\r\n"));
    EXPECT_EQ(out.send, "");
    const std::int64_t skippedAtOnce = out.skipped;
    out = engine.Advance(3s);
    const auto replies = static_cast<std::int64_t>(out.pieces.size());
    EXPECT_EQ(replies + skippedAtOnce + out.skipped, 2000);
    EXPECT_EQ(replies, (960 + 2 * 960) / 19);
}

TEST(EngineTest, HangupDropsTheLineForItsTime) {
    ScaleEngine engine(Config(Protocol::kToledo, Mode::kContinuous), Script("1 fault hangup 2\n"));
    EXPECT_EQ(RunUntil(engine, 0ms, 999ms).size(), 10 * 18u);
    EngineOutput out = engine.Advance(1s);
    ASSERT_TRUE(out.hangup);
    EXPECT_EQ(*out.hangup, 2s);
    EXPECT_EQ(out.send, "");
    EXPECT_EQ(out.nextWake, 3s);
    out = engine.Advance(2s, "P");
    EXPECT_FALSE(out.hangup);
    EXPECT_EQ(out.send, "");
    EXPECT_EQ(engine.Advance(3s).send.size(), 18u);
}

TEST(EngineTest, NoiseBeyondAnIncrementIsMotionAndRepeatsWithTheSeed) {
    const auto run = [](std::uint32_t seed) {
        EngineConfig config = Config(Protocol::kSics);
        config.seed = seed;
        config.initialMicros = 10'000'000;
        ScaleEngine engine(config, Script("1 noise 0.05\n"));
        std::string replies;
        for (Millis t = 1200ms; t <= 2000ms; t += 200ms) {
            replies += engine.Advance(t, "SI\r\n").send;
        }
        return replies;
    };
    const std::string replies = run(3);
    EXPECT_NE(replies.find("S D"), std::string::npos);
    EXPECT_EQ(replies.find("S S"), std::string::npos);
    EXPECT_EQ(replies, run(3));
}

TEST(EngineTest, ControlStepsMoveTheWeightLive) {
    ScaleEngine engine(Config(Protocol::kNci));
    engine.Control(*ParseStep("weight 5.00", 1).step, 1s);
    EXPECT_EQ(engine.Advance(1600ms, "W").send, "\n005.00lb\r\n0p0\r\x03");
}

TEST(EngineTest, OverloadGoesOverCapacity) {
    ScaleEngine engine(Config(Protocol::kSics), Script("1 overload\n"));
    EXPECT_EQ(engine.Advance(2s, "SI\r\n").send, "S +\r\n");
}

TEST(EngineTest, EndFinishesTheRunAndAScriptWithoutEndKeepsTheLastState) {
    ScaleEngine ending(Config(Protocol::kSics), Script("1 weight 2\n2 end\n"));
    EXPECT_FALSE(ending.Advance(1500ms).finished);
    EXPECT_TRUE(ending.Advance(2s).finished);

    ScaleEngine open(Config(Protocol::kSics), Script("1 weight 2\n"));
    EXPECT_EQ(open.Advance(1s).nextWake, kNever);
    const EngineOutput late = open.Advance(100s, "SI\r\n");
    EXPECT_FALSE(late.finished);
    EXPECT_EQ(late.send, "S S       2.00 lb\r\n");
}

TEST(EngineTest, Toledo8217AnswersEachByteAsItArrivesAndEchoesBetweenEAndF) {
    EngineConfig config = Config(Protocol::kToledo8217);
    config.indicator = {Unit::kKg, 3, 1, 60000};
    config.initialMicros = 1'250'000;
    ScaleEngine engine(config);
    EXPECT_EQ(engine.Advance(1s, "W").send, Stx("01.250\r"));
    EXPECT_EQ(engine.Advance(1010ms, "\r").send, "");
    EXPECT_EQ(engine.Advance(1020ms, "WW").send, Stx("01.250\r") + Stx("01.250\r"));
    EXPECT_EQ(engine.Advance(1100ms, "E").send, Stx("E\r"));
    EXPECT_EQ(engine.Advance(1110ms, "T").send, "T");
    EXPECT_EQ(engine.Advance(1120ms, "\r\nF").send, "\r\n" + Stx("F\r"));
    EXPECT_EQ(engine.Advance(1200ms, "TW").send, Stx("?`\r") + Stx("00.000\r"));
}

TEST(EngineTest, Toledo8217InContinuousModeSendsTheWeightReply) {
    EngineConfig config = Config(Protocol::kToledo8217, Mode::kContinuous);
    config.initialMicros = 1'250'000;
    ScaleEngine engine(config, Script("0.15 motion on\n"));
    EXPECT_EQ(RunUntil(engine, 0ms, 100ms), Stx("001.25\r") + Stx("001.25\r"));
    EXPECT_EQ(RunUntil(engine, 200ms, 200ms), Stx("?A\r"));
}

// What the host's commands came to, for every protocol: carried out, refused (unknown, or zero and
// tare in motion), or not answered at all (the no-reply fault, a command too long).
TEST(EngineTest, CommandsAreCountedAsAnsweredRefusedOrSkipped) {
    struct Case {
        Protocol protocol;
        std::string answered;  // two commands carried out
        std::string refused;   // an unknown command, then a tare refused in motion
        std::string one;       // one command, for the no-reply fault
    };
    const std::vector<Case> cases = {
        {Protocol::kSics, "SI\r\nT\r\n", "XY\r\nT\r\n", "SI\r\n"},
        {Protocol::kSma, "\nW\r\nT\r", "\nQ\r\nT\r", "\nW\r"},
        {Protocol::kNci, "WT", "QT", "W"},
        {Protocol::kToledo, "PT", "QT", "P"},
        {Protocol::kToledo8217, "W\rT\r", "Q\rT\r", "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ProtocolName(c.protocol)));
        ScaleEngine engine(Config(c.protocol));
        engine.Advance(1s, c.answered);
        EXPECT_EQ(engine.counts().answered, 2);
        EXPECT_EQ(engine.counts().refused, 0);
        engine.Control(Step{StepKind::kMotion, 0, {}, 0, true}, 2s);
        engine.Advance(2s, c.refused);
        EXPECT_EQ(engine.counts().refused, 2);
        engine.Control(*ParseStep("fault no-reply 1", 1).step, 3s);
        engine.Advance(3s, c.one);
        EXPECT_EQ(engine.counts().skipped, 1);
        EXPECT_EQ(engine.counts().answered, 2);
    }
}

TEST(EngineTest, ACommandTooLongAndAReplyTheLineHasNoRoomForCountAsSkipped) {
    EngineConfig config = Config(Protocol::kSics);
    config.outputBound = 19;  // one SI reply
    ScaleEngine engine(config);
    engine.Advance(1s, std::string(300, 'S') + "\r\nSI\r\nSI\r\n");
    EXPECT_EQ(engine.counts().skipped, 2);
    EXPECT_EQ(engine.counts().answered, 1);
}

TEST(EngineTest, ThePanelKeysZeroTareAndPrint) {
    EngineConfig config = Config(Protocol::kSics);
    config.initialMicros = 15'000'000;
    ScaleEngine engine(config);
    EXPECT_EQ(engine.Key(PanelKey::kTare, 1s), Refusal::kNone);
    EXPECT_EQ(engine.Advance(1s, "SI\r\n").send, "S S       0.00 lb\r\n");
    // Print sends the weight frame by itself, with nothing asked.
    EXPECT_EQ(engine.Key(PanelKey::kPrint, 2s), Refusal::kNone);
    EXPECT_EQ(engine.Advance(2s).send, "S S       0.00 lb\r\n");
    engine.Key(PanelKey::kClearTare, 3s);
    EXPECT_EQ(engine.Advance(3s, "SI\r\n").send, "S S      15.00 lb\r\n");
    // 15 lb is more than 2 % of the 500 lb capacity: zero is refused; a lighter load is taken.
    EXPECT_EQ(engine.Key(PanelKey::kZero, 4s), Refusal::kAboveRange);
    engine.Control(*ParseStep("weight 0.4", 1).step, 5s);
    EXPECT_EQ(engine.Key(PanelKey::kZero, 5s), Refusal::kMotion);
    EXPECT_EQ(engine.Key(PanelKey::kZero, 6s), Refusal::kNone);
    EXPECT_EQ(engine.Advance(6s, "SI\r\n").send, "S S       0.00 lb\r\n");
}

TEST(EngineTest, TheKeysWordsActAsTheKeysWithTheirRefusals) {
    EngineConfig config = Config(Protocol::kSics);
    config.initialMicros = 15'000'000;
    ScaleEngine engine(config);
    const auto word = [&](std::string_view text, Millis at) {
        return engine.Control(*ParseStep(text, 1).step, at);
    };
    const auto si = [&](Millis at) { return engine.Advance(at, "SI\r\n").send; };
    EXPECT_EQ(word("zero", 1s), Refusal::kAboveRange);
    EXPECT_EQ(word("tare", 1s), Refusal::kNone);
    EXPECT_EQ(si(1s), "S S       0.00 lb\r\n");
    EXPECT_EQ(word("clear tare", 2s), Refusal::kNone);
    EXPECT_EQ(si(2s), "S S      15.00 lb\r\n");
    // A preset tare is held whatever lies on the platform, rounded to the increment.
    EXPECT_EQ(word("tare 2.504", 3s), Refusal::kNone);
    EXPECT_EQ(si(3s), "S S      12.50 lb\r\n");
    EXPECT_EQ(word("tare -1", 3s), Refusal::kBelowRange);
    EXPECT_EQ(word("tare 500.01", 3s), Refusal::kAboveRange);
    EXPECT_EQ(si(3s), "S S      12.50 lb\r\n");
    EXPECT_EQ(word("weight 0.3", 4s), Refusal::kNone);
    EXPECT_EQ(word("tare", 4s), Refusal::kMotion);
    EXPECT_EQ(word("zero", 4s), Refusal::kMotion);
    EXPECT_EQ(word("zero", 5s), Refusal::kNone);
    EXPECT_EQ(si(5s), "S S      -2.50 lb\r\n");

    // A protocol whose indicators take no typed tare refuses the preset and keeps its tare.
    ScaleEngine nci(Config(Protocol::kNci));
    EXPECT_EQ(nci.Control(*ParseStep("tare 1", 1).step, 1s), Refusal::kNoPresetTare);
    EXPECT_EQ(nci.Read(1s).tare, 0);
}

TEST(EngineTest, AScriptsRefusedKeysAreToldWithTheirTime) {
    ScaleEngine engine(Config(Protocol::kSics), Script("1 weight 3\n1.2 tare\n2 tare\n3 zero\n"));
    const EngineOutput first = engine.Advance(1500ms);
    ASSERT_EQ(first.refusedSteps.size(), 1u);
    EXPECT_EQ(first.refusedSteps[0].at, 1200ms);
    EXPECT_EQ(StepText(first.refusedSteps[0].step), "tare");
    EXPECT_EQ(first.refusedSteps[0].refusal, Refusal::kMotion);
    // Told once; the tare at 2 s is taken, and zero at 3 s is then within range.
    const EngineOutput later = engine.Advance(3500ms);
    EXPECT_TRUE(later.refusedSteps.empty());
    EXPECT_EQ(engine.Read(3500ms).tare, 300);
    EXPECT_EQ(engine.Read(3500ms).gross, 0);
}

TEST(EngineTest, PrintInContinuousToledoMarksTheNextFrameAndIsSilentWhileHungUp) {
    ScaleEngine continuous(Config(Protocol::kToledo, Mode::kContinuous));
    continuous.Advance(0ms);
    continuous.Key(PanelKey::kPrint, 50ms);
    EXPECT_EQ(continuous.Advance(50ms).send, "");
    EXPECT_EQ(continuous.Advance(100ms).send[3] & 0x08, 0x08);

    ScaleEngine demand(Config(Protocol::kToledo), Script("1 fault hangup 2\n"));
    demand.Advance(1s);
    demand.Key(PanelKey::kPrint, 1500ms);
    EXPECT_EQ(RunUntil(demand, 1500ms, 4s), "");
    demand.Key(PanelKey::kPrint, 4s);
    EXPECT_EQ(demand.Advance(4s).send.size(), 18u);
}

TEST(EngineTest, AScriptRunFromLaterCountsItsTimesFromThenAndStopsWhereItIs) {
    ScaleEngine engine(Config(Protocol::kSics));
    engine.Advance(10s);
    engine.RunScript(Script("0 weight 1\n1 weight 2\n3 weight 3\n"), 10s);
    EXPECT_EQ(engine.script()[1].at, 11s);
    EXPECT_EQ(engine.Advance(10s).nextWake, 11s);
    EXPECT_EQ(engine.stepsTaken(), 1u);
    EXPECT_EQ(engine.Advance(12s, "SI\r\n").send, "S S       2.00 lb\r\n");
    EXPECT_EQ(engine.stepsTaken(), 2u);
    engine.StopScript();
    EXPECT_EQ(engine.script().size(), 2u);
    EXPECT_EQ(engine.Advance(20s, "SI\r\n").send, "S S       2.00 lb\r\n");
}

TEST(EngineTest, EachPieceSaysWhetherItIsAReplyAFrameOrGarbage) {
    EngineConfig config = Config(Protocol::kSics);
    ScaleEngine engine(config, Script("0 fault garbage 3\n"));
    EngineOutput out = engine.Advance(0ms, "SIR\r\n");
    ASSERT_EQ(out.pieces.size(), 2u);
    EXPECT_EQ(out.pieces[0].kind, PieceKind::kGarbage);
    EXPECT_EQ(out.pieces[1].kind, PieceKind::kFrame);  // the repeat
    out = engine.Advance(50ms, "SI\r\n");
    ASSERT_EQ(out.pieces.size(), 1u);
    EXPECT_EQ(out.pieces[0].kind, PieceKind::kReply);
}

// On a line that hosts connect to, the output piece by piece with whom each piece is for.
using ForHost = std::pair<HostId, std::string>;
std::vector<ForHost> ByHost(const EngineOutput& out) {
    std::vector<ForHost> pieces;
    std::size_t at = 0;
    for (const OutputPiece& piece : out.pieces) {
        pieces.emplace_back(piece.host, out.send.substr(at, piece.size));
        at += piece.size;
    }
    return pieces;
}

// What one host sends never joins another's command, and the reply goes back to the one that asked.
TEST(EngineTest, EachHostsBytesMakeItsOwnCommandsAndItsRepliesGoToItAlone) {
    EngineConfig config = Config(Protocol::kSics);
    config.initialMicros = 12'340'000;
    ScaleEngine engine(config);
    EXPECT_EQ(ByHost(engine.Advance(1s, "S", 1)), std::vector<ForHost>{});
    EXPECT_EQ(ByHost(engine.Advance(1s, "I4\r\n", 2)),
              (std::vector<ForHost>{{2, "I4 A \"0123456789\"\r\n"}}));
    EXPECT_EQ(ByHost(engine.Advance(1100ms, "I\r\n", 1)),
              (std::vector<ForHost>{{1, "S S      12.34 lb\r\n"}}));
    EXPECT_EQ(engine.counts().answered, 2);
    EXPECT_EQ(engine.counts().refused, 0);
    // A host that goes with half a command leaves nothing behind for the next one.
    EXPECT_EQ(ByHost(engine.Advance(2s, "S", 3)), std::vector<ForHost>{});
    engine.DropHost(3);
    EXPECT_EQ(ByHost(engine.Advance(2s, "I\r\n", 4)), (std::vector<ForHost>{{4, "ES\r\n"}}));
}

// Frames at the rate go to every host; a repeat goes to the host that asked for it, until it asks
// for something else or goes, and a delayed reply to a host that went is not sent.
TEST(EngineTest, FramesAtTheRateGoToEveryHostAndARepeatOnlyToItsHost) {
    EngineConfig continuous = Config(Protocol::kSics, Mode::kContinuous);
    ScaleEngine stream(continuous);
    EXPECT_EQ(ByHost(stream.Advance(0ms)), (std::vector<ForHost>{{kEveryHost, "S S       0.00 lb\r\n"}}));
    EXPECT_EQ(ByHost(stream.Advance(50ms, "SI\r\n", 5)),
              (std::vector<ForHost>{{5, "S S       0.00 lb\r\n"}}));

    ScaleEngine engine(Config(Protocol::kSics), Script("0 fault delay 0.5\n"));
    const ForHost frameFor1{1, "S S       0.00 lb\r\n"};
    EXPECT_EQ(ByHost(engine.Advance(1s, "SIR\r\n", 1)), std::vector<ForHost>{frameFor1});
    EXPECT_EQ(ByHost(engine.Advance(1s, "SI\r\n", 2)), std::vector<ForHost>{});
    EXPECT_EQ(ByHost(engine.Advance(1100ms, "SI\r\n", 3)), std::vector<ForHost>{frameFor1});
    // Host 2's command does not end host 1's repeat.
    EXPECT_EQ(ByHost(engine.Advance(1500ms)),
              (std::vector<ForHost>{{2, "S S       0.00 lb\r\n"}, frameFor1}));
    engine.DropHost(3);
    EXPECT_EQ(ByHost(engine.Advance(1600ms)), std::vector<ForHost>{frameFor1})
        << "host 3's reply went with it";
    engine.DropHost(1);
    EXPECT_EQ(ByHost(engine.Advance(1700ms)), std::vector<ForHost>{});
    EXPECT_EQ(engine.Advance(1700ms).nextWake, kNever);
}

// Each host's line holds its own second of output: a host that floods the scale has its own
// replies skipped, never another host's.
TEST(EngineTest, TheOutputBoundIsEachHostsOwn) {
    EngineConfig config = Config(Protocol::kSics);
    config.charsPerSecond = 960;
    config.outputBound = 960;
    ScaleEngine engine(config, Script("0 fault delay 2\n"));
    EngineOutput out = engine.Advance(1s, Times(2000, "SI\r\n"), 1);
    std::int64_t skipped = out.skipped;
    ASSERT_GT(skipped, 0);
    EXPECT_EQ(out.skippedFor, (std::map<HostId, std::int64_t>{{1, skipped}})) << "each skip is the flooder's";
    out = engine.Advance(1s, "SI\r\n", 2);
    EXPECT_EQ(out.skipped, 0);
    EXPECT_TRUE(out.skippedFor.empty());
    out = engine.Advance(3s);
    skipped += out.skipped;
    const std::vector<ForHost> sent = ByHost(out);
    const auto forHost = [&](HostId host) {
        return std::count_if(sent.begin(), sent.end(), [host](const ForHost& p) { return p.first == host; });
    };
    EXPECT_EQ(forHost(2), 1);
    EXPECT_EQ(forHost(1), (960 + 2 * 960) / 19);
    EXPECT_EQ(forHost(1) + skipped, 2000);
}

// A hang-up cuts every host off: their conversations go with it, and the line's own stays.
TEST(EngineTest, AHangupEndsEveryHostsConversation) {
    ScaleEngine engine(Config(Protocol::kSics), Script("2 fault hangup 1\n"));
    EXPECT_EQ(ByHost(engine.Advance(1s, "SIR\r\n", 1)), (std::vector<ForHost>{{1, "S S       0.00 lb\r\n"}}));
    EXPECT_EQ(ByHost(engine.Advance(1s, "S", 2)), std::vector<ForHost>{});
    EXPECT_TRUE(engine.Advance(2s).hangup);
    EXPECT_EQ(engine.Advance(3s).nextWake, kNever) << "no repeat is left to send";
    EXPECT_EQ(ByHost(engine.Advance(3s, "I\r\n", 2)), (std::vector<ForHost>{{2, "ES\r\n"}}));
}

// The next wake, split for a front end that runs a frame at the rate a little late: the frame's
// own time, and every other reason to run (a script step, the end of a hang-up); while the line is
// down no frame is coming.
TEST(ScaleEngine, TellsTheNextFrameApartFromEveryOtherWake) {
    ScaleEngine engine(Config(Protocol::kToledo, Mode::kContinuous),
                       Script("0.15 weight 5\n0.4 fault hangup 1\n"));
    struct Case {
        Millis now;
        Millis wake, frame, other;
    };
    for (const Case& c :
         {Case{0ms, 100ms, 100ms, 150ms}, Case{100ms, 150ms, 200ms, 150ms}, Case{150ms, 200ms, 200ms, 400ms},
          Case{400ms, 1400ms, kNever, 1400ms}, Case{1400ms, 1500ms, 1500ms, kNever}}) {
        SCOPED_TRACE(c.now.count());
        const EngineOutput out = engine.Advance(c.now);
        EXPECT_EQ(out.nextWake, c.wake);
        EXPECT_EQ(out.nextFrame, c.frame);
        EXPECT_EQ(out.nextOther, c.other);
    }
    ScaleEngine demand(Config(Protocol::kToledo));
    EXPECT_EQ(demand.Advance(0ms).nextFrame, kNever);
}

}  // namespace
}  // namespace quelt::scale
