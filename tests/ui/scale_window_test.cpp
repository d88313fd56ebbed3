// Every control of the scale window and what it does to the scale, seen where a host sees it: on
// the far end of the port, written from the protocols' documentation with strict patterns, at times
// the test sets.

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QRegularExpression>
#include <fstream>

#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

// A SICS weight reply as a host reads it: "S S      12.34 lb" and CR LF, the weight right-aligned.
const QRegularExpression kSics(QStringLiteral("^S ([SD]) {1,10}(-?\\d+\\.\\d{2}) lb\\r\\n$"));

struct SicsReply {
    QString status;
    QString weight;
};

SicsReply Sics(const std::string& reply) {
    const auto m = kSics.match(QString::fromLatin1(reply.data(), qsizetype(reply.size())));
    EXPECT_TRUE(m.hasMatch()) << reply;
    return {m.captured(1), m.captured(2)};
}

using ScaleWindow_ = ScaleWindowTest;

// Each control of the setup sets what the engine runs with, and none can change while it runs.
TEST_F(ScaleWindow_, TheSetupIsWhatTheEngineRunsWithAndIsLockedWhileItRuns) {
    struct Case {
        std::function<void(ScaleWindowTest&)> set;
        std::function<bool(const scale::EngineConfig&)> holds;
        const char* what;
    };
    const std::vector<Case> cases = {
        {[](auto& t) { t.choose("toledo8217"); },
         [](const auto& c) { return c.protocol == scale::Protocol::kToledo8217; }, "protocol toledo8217"},
        {[](auto& t) { t.choose("nci"); }, [](const auto& c) { return c.protocol == scale::Protocol::kNci; },
         "protocol nci"},
        {[](auto& t) { t.template in<QComboBox>("cbo_Mode")->setCurrentIndex(1); },
         [](const auto& c) { return c.mode == scale::Mode::kContinuous; }, "continuous"},
        {[](auto& t) { t.template in<QSpinBox>("spn_Rate")->setValue(25); },
         [](const auto& c) { return c.rateHz == 25; }, "rate"},
        {[](auto& t) { t.template in<QComboBox>("cbo_Unit")->setCurrentIndex(1); },
         [](const auto& c) { return c.indicator.unit == scale::Unit::kKg; }, "unit kg"},
        {[](auto& t) { t.template in<QSpinBox>("spn_Decimals")->setValue(3); },
         [](const auto& c) { return c.indicator.decimals == 3 && c.indicator.capacity == 500'000; },
         "decimals, the capacity kept"},
        {[](auto& t) { t.template in<QComboBox>("cbo_Increment")->setCurrentIndex(2); },
         [](const auto& c) { return c.indicator.increment == 5; }, "increment 5"},
        {[](auto& t) { t.template in<QDoubleSpinBox>("spn_Capacity")->setValue(60); },
         [](const auto& c) { return c.indicator.capacity == 6000; }, "capacity 60.00"},
        {[](auto& t) {
             t.choose("nci");
             t.template in<QCheckBox>("chk_UpperCase")->setChecked(true);
         },
         [](const auto& c) { return c.options.nciUpperCaseUnits; }, "upper-case units"},
        {[](auto& t) { t.template in<QDoubleSpinBox>("spn_Weight")->setValue(12.34); },
         [](const auto& c) { return c.initialMicros == 12'340'000; }, "the weight to start with"},
    };
    const char* setupControls[] = {"cbo_Protocol", "cbo_Mode",      "spn_Rate",    "cbo_Unit",
                                   "spn_Decimals", "cbo_Increment", "spn_Capacity"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openScale();
        c.set(*this);
        press("cmd_Start");
        ASSERT_TRUE(scale_->running());
        EXPECT_TRUE(c.holds(session().engine().config()));
        for (const char* name : setupControls) {
            EXPECT_FALSE(in(name)->isEnabled()) << name;
        }
        EXPECT_FALSE(in("chk_UpperCase")->isEnabled());
        press("cmd_Stop");
        EXPECT_TRUE(waitFor([&] { return !scale_->running() && in("cmd_Start")->isEnabled(); }));
        for (const char* name : setupControls) {
            EXPECT_TRUE(in(name)->isEnabled()) << name;
        }
    }
    // The line is the main window's: its COM number and its settings, 1200,N,8,1 after start-up.
    EXPECT_EQ(session().engine().config().charsPerSecond, 120);
    EXPECT_NE(in<QLabel>("lbl_Line")
                  ->text()
                  .indexOf("COM 1 (" + QString::fromStdString(com1_.path()) + ") at 1200,N,8,1"),
              -1)
        << in<QLabel>("lbl_Line")->text().toStdString();
}

TEST_F(ScaleWindow_, TheBoxPutsItsWeightOnThePlatformAndTheSliderMovesItWithMotion) {
    start();
    auto* box = in<QDoubleSpinBox>("spn_Weight");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "12.34");
    QTest::keyClick(box, Qt::Key_Return);
    until(1s);
    EXPECT_EQ(Sics(ask(1s, "S\r\n")).weight, "12.34");
    EXPECT_EQ(in<QSlider>("sld_Weight")->value(), 1234) << "the slider follows the box";

    // A drag: the slider steps through the values under the pointer, 20 ms apart.
    auto* slider = in<QSlider>("sld_Weight");
    for (int i = 1; i <= 10; ++i) {
        until(1s + i * 20ms);
        slider->setValue(1234 + i * 100);
    }
    EXPECT_DOUBLE_EQ(box->value(), 22.34) << "the box follows the slider";
    const SicsReply moving = Sics(ask(1300ms, "SI\r\n"));
    EXPECT_EQ(moving.status, "D");
    EXPECT_EQ(moving.weight, "22.34");
    // S waits for a stable weight: half a second after the slider stopped.
    host(1400ms, "S\r\n");
    until(1699ms);
    EXPECT_EQ(nothingMore(), "");
    until(1750ms);
    const SicsReply settled = Sics(reply());
    EXPECT_EQ(settled.status, "S");
    EXPECT_EQ(settled.weight, "22.34");
}

TEST_F(ScaleWindow_, TheFrontPanelsKeysZeroTareClearAndPrint) {
    in<QDoubleSpinBox>("spn_Weight")->setValue(4);
    start();
    until(1s);
    press("cmd_Tare");
    EXPECT_EQ(Sics(ask(1s, "SI\r\n")).weight, "0.00");
    EXPECT_TRUE(reading().netMode);
    press("cmd_ClearTare");
    EXPECT_EQ(Sics(ask(1100ms, "SI\r\n")).weight, "4.00");
    press("cmd_Zero");  // 4 lb is within 2 % of 500 lb
    EXPECT_EQ(Sics(ask(1200ms, "SI\r\n")).weight, "0.00");
    EXPECT_FALSE(reading().netMode);
    // Print sends the weight with nothing asked.
    until(1300ms);
    press("cmd_Print");
    EXPECT_EQ(Sics(reply()).weight, "0.00");

    // A key the indicator refuses says why.
    in<QCheckBox>("chk_Motion")->setChecked(true);
    press("cmd_Tare");
    EXPECT_EQ(in<QLabel>("lbl_Message")->text(), "key Tare refused: the weight is not stable");
    EXPECT_FALSE(reading().netMode);
}

TEST_F(ScaleWindow_, MotionAndOverloadShowUntilTheyAreCleared) {
    in<QDoubleSpinBox>("spn_Weight")->setValue(7);
    start();
    until(1s);
    in<QCheckBox>("chk_Motion")->setChecked(true);
    EXPECT_EQ(Sics(ask(1s, "SI\r\n")).status, "D");
    in<QCheckBox>("chk_Motion")->setChecked(false);
    EXPECT_EQ(Sics(ask(1100ms, "SI\r\n")).status, "S");

    until(2s);
    in<QCheckBox>("chk_Overload")->setChecked(true);
    EXPECT_EQ(ask(2s, "SI\r\n"), "S +\r\n");
    EXPECT_TRUE(reading().overCapacity);
    EXPECT_FALSE(in("spn_Weight")->isEnabled());
    EXPECT_FALSE(in("sld_Weight")->isEnabled());
    in<QCheckBox>("chk_Overload")->setChecked(false);
    until(3s);
    EXPECT_EQ(Sics(ask(3s, "SI\r\n")).weight, "7.00");
    EXPECT_TRUE(in("spn_Weight")->isEnabled());
}

TEST_F(ScaleWindow_, TogglesSetBeforeStartTakeEffectAtTheStart) {
    in<QCheckBox>("chk_Overload")->setChecked(true);
    start();
    EXPECT_TRUE(reading().overCapacity);
    EXPECT_EQ(ask(100ms, "SI\r\n"), "S +\r\n");
}

TEST_F(ScaleWindow_, EachFaultDoesWhatItsScriptWordDoes) {
    start();
    until(1s);
    // No reply to the next two commands; the third is answered.
    in<QSpinBox>("spn_NoReply")->setValue(2);
    press("cmd_NoReply");
    host(1s, "SI\r\n");
    host(1100ms, "SI\r\n");
    EXPECT_EQ(nothingMore(), "");
    EXPECT_EQ(Sics(ask(1200ms, "SI\r\n")).status, "S");
    EXPECT_EQ(session().engine().counts().skipped, 2);

    // Every reply half a second late, until a delay of 0.
    in<QDoubleSpinBox>("spn_Delay")->setValue(0.5);
    press("cmd_Delay");
    host(2s, "SI\r\n");
    until(2499ms);
    EXPECT_EQ(nothingMore(), "");
    until(2500ms);
    EXPECT_EQ(Sics(reply()).status, "S");
    in<QDoubleSpinBox>("spn_Delay")->setValue(0);
    press("cmd_Delay");
    EXPECT_EQ(Sics(ask(3s, "SI\r\n")).status, "S");

    // The next reply in two halves, 200 ms apart.
    press("cmd_Partial");
    host(4s, "SI\r\n");
    const std::string first = hostReads([](const std::string& got) { return got.size() >= 9; });
    EXPECT_EQ(first, "S S      ");
    until(4199ms);
    EXPECT_EQ(nothingMore(), "");
    until(4200ms);
    EXPECT_EQ(first + reply(), "S S       0.00 lb\r\n");

    // A bad checksum: SICS has none, so the last digit is wrong.
    press("cmd_BadChecksum");
    EXPECT_EQ(ask(5s, "SI\r\n"), "S S       0.01 lb\r\n");
    EXPECT_EQ(ask(5100ms, "SI\r\n"), "S S       0.00 lb\r\n");

    // Garbage: that many bytes at once.
    in<QSpinBox>("spn_Garbage")->setValue(5);
    until(6s);
    press("cmd_Garbage");
    EXPECT_EQ(hostReads([](const std::string& got) { return got.size() >= 5; }).size(), 5u);

    // A hang-up closes the port for its time, then it opens again.
    in<QDoubleSpinBox>("spn_HangUp")->setValue(1.5);
    until(7s);
    press("cmd_HangUp");
    EXPECT_FALSE(comm_->portOpen());
    until(8499ms);
    EXPECT_FALSE(comm_->portOpen());
    until(8500ms);
    EXPECT_TRUE(comm_->portOpen());
    EXPECT_EQ(Sics(ask(9s, "SI\r\n")).status, "S");
}

TEST_F(ScaleWindow_, TheStatusLineCountsAnsweredRefusedAndSkippedCommands) {
    start();
    until(1s);
    ask(1s, "SI\r\n");
    ask(1100ms, "XX\r\n");  // no SICS command: ES
    in<QCheckBox>("chk_Motion")->setChecked(true);
    ask(1200ms, "T\r\n");  // tare refused in motion: T I
    press("cmd_NoReply");
    host(1300ms, "SI\r\n");
    scale_->refresh();
    EXPECT_EQ(in<QLabel>("lbl_Status")->text(), "Running: commands answered 1, refused 2, skipped 1");
    press("cmd_Stop");
    EXPECT_TRUE(waitFor([&] { return !scale_->running(); }));
    scale_->refresh();
    EXPECT_TRUE(in<QLabel>("lbl_Status")->text().startsWith("Stopped: commands answered 1"));
    EXPECT_TRUE(in<QLabel>("lbl_Message")->text().startsWith("ended by Stop after 1.300 s"))
        << in<QLabel>("lbl_Message")->text().toStdString();
}

// Every command and every reply in the list, with the time it came, as Copy and Save… give it.
TEST_F(ScaleWindow_, TheTrafficListShowsEachCommandAndReplyWithItsTime) {
    start();
    ask(250ms, "SI\r\n");
    until(400ms);
    press("cmd_Tare");
    ask(600ms, "TA\r\n");
    scale_->refresh();
    QApplication::clipboard()->clear();
    press("cmd_Copy");
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    const QStringList want = {"250 ms\thost\tSI<CR><LF>", "250 ms\tscale\tS S       0.00 lb<CR><LF>",
                              "400 ms\t\tkey Tare", "600 ms\thost\tTA<CR><LF>",
                              "600 ms\tscale\tTA A       0.00 lb<CR><LF>"};
    ASSERT_GE(lines.size(), 1 + want.size());
    EXPECT_TRUE(lines[0].startsWith("0 ms\t\tsics, demand, 1200,N,8,1, lb with 2 decimals"))
        << lines[0].toStdString();
    EXPECT_EQ(lines.mid(1), want);

    in<QCheckBox>("chk_Hex")->setChecked(true);
    press("cmd_Copy");
    EXPECT_TRUE(QApplication::clipboard()->text().contains("250 ms\thost\t53 49 0D 0A\n"));

    // Save… asks where, and writes the same lines.
    const QString path = logDir_.filePath("traffic.txt");
    press("cmd_Save");
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (dialog = scale_->findChild<QFileDialog*>("TrafficDialog")) != nullptr; }));
    Choose(dialog, path);
    QFile saved(path);
    ASSERT_TRUE(waitFor([&] { return saved.exists(); }));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().contains("600 ms\tscale\t54 41 20 41"));
    EXPECT_EQ(in<QLabel>("lbl_Message")->text(), "The traffic is saved in " + path);
}

TEST_F(ScaleWindow_, ContinuousFramesRunTogetherInTheListUnlessEveryFrameIsShown) {
    in<QComboBox>("cbo_Mode")->setCurrentIndex(1);
    in<QSpinBox>("spn_Rate")->setValue(5);  // what 1200 baud carries of SICS frames
    start("sics");
    until(1s);
    scale_->refresh();
    const auto frames = [&] {
        int rows = 0;
        std::int64_t count = 0;
        for (const TrafficEntry& e : scale_->traffic().entries()) {
            if (e.kind == scale::PieceKind::kFrame && e.source == TrafficSource::kScale) {
                ++rows;
                count += e.count;
            }
        }
        return std::pair{rows, count};
    };
    EXPECT_EQ(frames(), std::pair(1, std::int64_t{6}));  // 0, 200, ... 1000 ms
    in<QCheckBox>("chk_EveryFrame")->setChecked(true);
    until(1500ms);
    EXPECT_EQ(frames(), std::pair(3, std::int64_t{8}));
}

void WriteFile(const QString& path, const std::string& text) {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

TEST_F(ScaleWindow_, AScriptFromAFileRunsWithItsCurrentStepShown) {
    const QString path = logDir_.filePath("steps.txt");
    WriteFile(path, "# a ramp\n0 weight 5\n1 ramp 10 over 1\n3 motion on\n");
    start();
    pickScript(path);
    ASSERT_TRUE(waitFor([&] { return scale_->script().size() == 3; }));
    auto* step = in<QLabel>("lbl_ScriptStep");
    EXPECT_EQ(step->text(), "3 steps, ready to run");
    until(2s);
    press("cmd_ScriptRun");
    scale_->refresh();
    EXPECT_EQ(step->text(), "Step 1 of 3 at 0.000 s: weight 5; the next at 1.000 s");
    EXPECT_EQ(Sics(ask(2s, "SI\r\n")).weight, "5.00");
    until(3500ms);
    scale_->refresh();
    EXPECT_EQ(step->text(), "Step 2 of 3 at 1.000 s: ramp 10 over 1; the next at 3.000 s");
    EXPECT_EQ(Sics(ask(3500ms, "SI\r\n")).weight, "7.50");
    // The steps not taken yet are dropped; the ramp under way goes on to its end.
    press("cmd_ScriptStop");
    until(6s);
    EXPECT_FALSE(reading().motion) << "the step after the stop was not taken";
    EXPECT_EQ(Sics(ask(6s, "SI\r\n")).weight, "10.00");
    EXPECT_TRUE(in("cmd_ScriptRun")->isEnabled());
}

// A file that is no script is told in the window, and the window goes on: a refused line, a file
// that cannot be read, a file that never ends, a named pipe nobody writes to. (The dialog picks no
// directory.)
TEST_F(ScaleWindow_, WhatIsNoScriptIsToldAndNothingHangs) {
    const QString refused = logDir_.filePath("refused.txt");
    WriteFile(refused, "0 weight 1\n1 wieght 2\n");
    struct Case {
        QString path;
        QString told;
    };
    const std::vector<Case> cases = {
        {refused, refused + ": line 2: unknown word 'wieght'"},
        {"/proc/self/mem", "Cannot read the script /proc/self/mem: Input/output error"},
        {"/dev/zero", "Cannot read the script /dev/zero: longer than 1 MiB, too long for a script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        pickScript(c.path);
        EXPECT_TRUE(waitFor([&] { return in<QLabel>("lbl_ScriptStep")->text() == c.told; }))
            << in<QLabel>("lbl_ScriptStep")->text().toStdString();
        EXPECT_TRUE(scale_->script().empty());
    }

    const QString fifo = logDir_.filePath("steps");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    pickScript(fifo);
    // The window waits for a writer and goes on answering meanwhile.
    start();
    EXPECT_EQ(Sics(ask(100ms, "SI\r\n")).status, "S");
    EXPECT_EQ(in<QLabel>("lbl_ScriptStep")->text(), "Reading the script\u2026");
    EXPECT_TRUE(in("cmd_ScriptStop")->isEnabled());
    press("cmd_ScriptStop");
    EXPECT_EQ(in<QLabel>("lbl_ScriptStep")->text(), "The read of the script was stopped");
}

TEST_F(ScaleWindow_, AScriptsEndEndsTheRunAndGivesThePortBack) {
    const QString path = logDir_.filePath("short.txt");
    WriteFile(path, "0.5 end\n");
    start();
    pickScript(path);
    ASSERT_TRUE(waitFor([&] { return !scale_->script().empty(); }));
    until(1s);
    press("cmd_ScriptRun");
    until(1500ms);
    EXPECT_TRUE(waitFor([&] { return !scale_->running(); }));
    EXPECT_EQ(state().mode, Mode::Idle);
    EXPECT_FALSE(comm_->portOpen());
    EXPECT_TRUE(in<QLabel>("lbl_Message")->text().startsWith("ended by the script's end after 1.500 s"));
}

}  // namespace
}  // namespace quelt::test
