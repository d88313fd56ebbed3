// The scale window and `quelt scale` are one scale: for the same commands of a host and the same
// changes of the weight and faults at the same times, the window's run (its controls pressed, over
// the main window's port on a pseudo-terminal) and the session `quelt scale` makes from its command
// line send the same bytes at the same times, protocol by protocol.

#include "scale_window_fixture.h"
#include "simulator/scale_options.h"
#include "simulator/scale_run.h"

namespace quelt::test {
namespace {

struct Action {
    std::chrono::milliseconds at;
    std::string host;     // bytes the host writes, or
    std::string control;  // a control line of `quelt scale`, which the window does with its controls
};

struct Case {
    const char* protocol;
    std::vector<std::string> options;             // of quelt scale besides the protocol and the line
    std::function<void(ScaleWindowTest&)> setUp;  // the same in the window
    std::vector<Action> actions;
    std::chrono::milliseconds end;
};

// What `quelt scale` sends: its own session from its own command line, on a recording line.
std::vector<Written> QueltScale(const Case& c) {
    std::vector<std::string> args = {"quelt", "scale",    "--protocol", c.protocol,   "--virtual", "--baud",
                                     "9600",  "--parity", "N",          "--databits", "8"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ScaleCommand command = ParseScaleOptions(args);
    EXPECT_EQ(command.action, ScaleCommand::Action::Run) << command.error;

    ManualClock clock;
    auto owned = std::make_unique<ManualTimers>(clock);
    ManualTimers& timers = *owned;
    RecordingLine* line = nullptr;
    ScaleSession session(
        ScaleSessionSetupOf(command.options, {}),
        [&]() -> std::unique_ptr<SessionLine> {
            auto made = std::make_unique<RecordingLine>(clock);
            line = made.get();
            return made;
        },
        std::move(owned), [](const std::string&) {}, clock.reader());
    session.start();
    int number = 0;
    for (const Action& a : c.actions) {
        timers.runUntil(a.at);
        if (!a.host.empty()) {
            line->arrive(a.host);
        } else {
            session.control(a.control, ++number);
        }
    }
    timers.runUntil(c.end);
    return line->written;
}

class SameBytes : public ScaleWindowTest {
public:
    // A control line as the window's controls do it.
    void control(const std::string& line) {
        const scale::StepParse parsed = scale::ParseStep(line, 1);
        ASSERT_TRUE(parsed.step) << line;
        const scale::Step& s = *parsed.step;
        switch (s.kind) {
            case scale::StepKind::kWeight:
                in<QDoubleSpinBox>("spn_Weight")->setValue(double(s.micros) / 1e6);
                return;
            case scale::StepKind::kMotion:
                in<QCheckBox>("chk_Motion")->setChecked(s.on);
                return;
            case scale::StepKind::kOverload:
                in<QCheckBox>("chk_Overload")->setChecked(true);
                return;
            case scale::StepKind::kNoReply:
                in<QSpinBox>("spn_NoReply")->setValue(s.count);
                press("cmd_NoReply");
                return;
            case scale::StepKind::kDelay:
                in<QDoubleSpinBox>("spn_Delay")->setValue(double(s.duration.count()) / 1000);
                press("cmd_Delay");
                return;
            case scale::StepKind::kPartial:
                press("cmd_Partial");
                return;
            case scale::StepKind::kBadChecksum:
                press("cmd_BadChecksum");
                return;
            case scale::StepKind::kGarbage:
                in<QSpinBox>("spn_Garbage")->setValue(s.count);
                press("cmd_Garbage");
                return;
            default:
                FAIL() << "no control of the window does " << line;
        }
    }

    // What the window sends, each piece with its time, as its traffic list has them.
    std::vector<Written> window(const Case& c) {
        // 9600 baud: the host's reads keep up with the pseudo-terminal although the test's clock
        // runs ahead of the real one (the control paces its output in real time).
        form_->LineSetting_Click(LineField::Baud, "9600");
        openScale();
        in<QCheckBox>("chk_EveryFrame")->setChecked(true);
        if (c.setUp) {
            c.setUp(*this);
        }
        start(c.protocol);
        // The host reads as it goes, as a host does: what it leaves unread would count as output
        // still waiting for the line.
        std::string read;
        for (const Action& a : c.actions) {
            if (!a.host.empty()) {
                host(a.at, a.host);
            } else {
                until(a.at);
                control(a.control);
            }
            read += com1_.readAvailable();
        }
        until(c.end);
        std::vector<Written> sent;
        std::string bytes;
        for (const TrafficEntry& e : scale_->traffic().entries()) {
            if (e.source == TrafficSource::kScale && !e.skipped) {
                sent.push_back({e.at, e.bytes});
                bytes += e.bytes;
            }
        }
        // And what the traffic says went out is what the host got.
        read += hostReads([&](const std::string& got) { return read.size() + got.size() >= bytes.size(); });
        EXPECT_EQ(read, bytes);
        return sent;
    }
};

std::vector<Case> Cases() {
    using namespace std::chrono_literals;
    const auto weight = [](double w) {
        return [w](ScaleWindowTest& t) { t.in<QDoubleSpinBox>("spn_Weight")->setValue(w); };
    };
    return {
        {"sics",
         {"--weight", "12.34"},
         weight(12.34),
         {{100ms, "SI\r\n", ""},
          {200ms, "S\r\n", ""},
          {300ms, "T\r\n", ""},
          {400ms, "", "weight 20"},
          {450ms, "SI\r\n", ""},
          {500ms, "S\r\n", ""},  // answered once stable, at 900 ms
          {1000ms, "", "fault delay 0.3"},
          {1100ms, "SI\r\n", ""},
          {1500ms, "", "fault delay 0"},
          {1600ms, "", "fault partial"},
          {1700ms, "TA\r\n", ""},
          {2000ms, "", "fault no-reply 1"},
          {2100ms, "SI\r\n", ""},
          {2200ms, "SI\r\n", ""},
          {2300ms, "", "fault garbage 8"},
          {2400ms, "", "fault bad-checksum"},
          {2500ms, "SI\r\n", ""},
          {2600ms, "SIR\r\n", ""},
          {3200ms, "@\r\n", ""},
          {3300ms, "", "motion on"},
          {3400ms, "SI\r\nZ\r\n", ""},
          {3500ms, "", "overload"},
          {3600ms, "SI\r\n", ""}},
         4s},
        {"nci",
         {},
         {},
         {{100ms, "W", ""},
          {200ms, "Z\r", ""},
          {300ms, "", "weight 1.5"},
          {350ms, "W", ""},
          {900ms, "W", ""},
          {1000ms, "H\r", ""},
          {1100ms, "MUS", ""},
          {1200ms, "X", ""},
          {1300ms, "T", ""}},
         2s},
        {"toledo8217",
         {"--weight", "1.25"},
         weight(1.25),
         {{100ms, "W", ""},
          {200ms, "E", ""},
          {300ms, "T\r\n", ""},
          {400ms, "F", ""},
          {500ms, "T", ""},
          {600ms, "W", ""},
          {700ms, "", "weight 2"},
          {800ms, "W", ""},
          {1300ms, "HW", ""}},
         2s},
        {"sma",
         {},
         {},
         {{100ms, "\nW\r", ""},
          {200ms, "\nR\r", ""},
          {700ms, "\nS\r", ""},
          {800ms, "", "weight 3"},
          {850ms, "\nP\r", ""},
          {1500ms, "\nN\r\nN\r\nT\r\nM\r", ""}},
         2s},
        {"prix",
         {"--weight", "1.25"},
         weight(1.25),
         {{100ms, "\x05", ""},
          {200ms, "W\r\n", ""},
          {300ms, "", "motion on"},
          {400ms, "\x05", ""},
          {500ms, "", "motion off"},
          {600ms, "", "weight -2"},
          {1200ms, "\x05", ""}},
         2s},
        {"adam",
         {"--weight", "1.25"},
         weight(1.25),
         {{100ms, "P\r\n", ""},
          {200ms, "T\r\n", ""},
          {300ms, "N\r\nG\r\n", ""},
          {400ms, "", "weight 2"},
          {1100ms, "P\r\n", ""},
          {1200ms, "X\r\nZ\r\nP", ""},
          {1300ms, "\r\n", ""}},
         2s},
        {"sbi",
         {"--weight", "1.25"},
         weight(1.25),
         {{100ms, "\x1bP\r\n", ""},
          {200ms, "\x1bx1_\x1bx2_\x1bx3_", ""},
          {300ms, "\x1bT", ""},
          {400ms, "", "weight 2"},
          {500ms, "\x1bP", ""},
          {1100ms, "\x1bP\r\n\x1bV\r\n\x1bU\x1bP", ""},
          {1200ms, "", "overload"},
          {1300ms, "\x1bP", ""}},
         2s},
        {"toledo",
         {"--mode", "continuous", "--rate", "5"},
         [](ScaleWindowTest& t) {
             t.in<QComboBox>("cbo_Mode")->setCurrentIndex(1);
             t.in<QSpinBox>("spn_Rate")->setValue(5);
         },
         {{500ms, "P", ""}, {700ms, "", "weight 3"}, {1200ms, "T", ""}, {1300ms, "", "fault partial"}},
         2500ms},
    };
}

TEST_F(SameBytes, TheWindowSendsWhatQueltScaleSendsForTheSameCommandsAtTheSameTimes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.protocol);
        const std::vector<Written> headless = QueltScale(c);
        EXPECT_GE(headless.size(), c.actions.size() / 2) << "a run that sends next to nothing proves nothing";
        EXPECT_EQ(window(c), headless);
    }
}

}  // namespace
}  // namespace quelt::test
