#include "ui/scale_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "scale/protocol_registry.h"
#include "scale/units.h"
#include "serial/line_settings.h"
#include "session/qt_session_timers.h"
#include "ui/elided_label.h"
#include "ui/lent_line.h"
#include "ui/run_row.h"
#include "ui/scale_display.h"
#include "ui/script_loader.h"
#include "ui/traffic_panel.h"
#include "ui/window_icon.h"
#include "ui/window_parts.h"

namespace quelt {

namespace {

using scale::Millis;

const QString kTitle = QStringLiteral("QUELT Scale");

// As quelt scale's --capacity takes it.
constexpr std::int64_t kMaxCapacityCounts = 999'999'999;
// Why a box takes no more decimals: the weight and the capacity are in the display's counts, the
// faults' times in whole milliseconds.
const QString kAsShown = QStringLiteral("as the display shows");
const QString kToTheMillisecond = QStringLiteral("to the millisecond");

constexpr scale::Unit kUnits[] = {scale::Unit::kLb, scale::Unit::kKg, scale::Unit::kG, scale::Unit::kOz};
constexpr int kIncrements[] = {1, 2, 5};

// The slider reaches this far below zero and above capacity: 5 % of capacity, at least 25
// increments, so that "under zero" (20 increments below) and "over" (9 above) are both in reach.
std::int64_t SliderMargin(const scale::IndicatorConfig& c) {
    return std::max<std::int64_t>(c.capacity / 20, 25 * c.increment);
}

QString Text(std::string_view text) {
    return Latin1Text(text);
}

std::string Seconds(Millis t) {
    return scale::FormatCounts(t.count(), 3);
}

const char* KeyName(scale::PanelKey key) {
    switch (key) {
        case scale::PanelKey::kZero:
            return "Zero";
        case scale::PanelKey::kTare:
            return "Tare";
        case scale::PanelKey::kClearTare:
            return "Clear Tare";
        case scale::PanelKey::kPrint:
            return "Print";
    }
    return "";
}

}  // namespace

ScaleWindow::ScaleWindow(Form1& form, Form1::EventPass pass, ScaleWindowEnvironment environment,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form), pass_(std::move(pass)), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("ScaleWindow"));
    setWindowTitle(kTitle);
    setWindowIcon(WindowIcon());
    if (!environment_.clock) {
        environment_.clock = [] { return std::chrono::steady_clock::now(); };
    }
    if (!environment_.timers) {
        environment_.timers = [] {
            return std::unique_ptr<SessionTimers>(std::make_unique<QtSessionTimers>());
        };
    }

    // Built in the order the keyboard goes through them: the setup, the weight, the faults and
    // the script, the traffic, then Start and Stop.
    auto* grid = new QGridLayout(this);
    lineInfo_ = Named(new QLabel(this), "lbl_Line");
    lineInfo_->setTextFormat(Qt::PlainText);
    lineInfo_->setWordWrap(true);
    lineInfo_->setAccessibleDescription(QStringLiteral("The port and line settings the scale answers on"));
    grid->addWidget(lineInfo_, 0, 0, 1, 2);
    grid->addWidget(buildSetup(), 1, 0);
    auto* right = new QVBoxLayout;
    auto* displayBox = new QGroupBox(QStringLiteral("Display"), this);
    auto* displayLayout = new QVBoxLayout(displayBox);
    display_ = new ScaleDisplay(displayBox);
    displayLayout->addWidget(display_);
    right->addWidget(displayBox);
    right->addWidget(buildWeight());
    grid->addLayout(right, 1, 1);

    tabs_ = Named(new QTabWidget(this), "tab_Actions", QStringLiteral("Faults and script"));
    tabs_->addTab(buildFaults(), QStringLiteral("&Faults"));
    tabs_->addTab(buildScript(), QStringLiteral("Scrip&t"));
    grid->addWidget(tabs_, 2, 0);
    grid->addWidget(buildTraffic(), 2, 1);
    grid->addWidget(buildRunRow(), 3, 0, 1, 2);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(1, 1);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &ScaleWindow::refresh);

    setRunning(false);
    setupChanged();
    refresh();
    start_->setFocus();
}

ScaleWindow::~ScaleWindow() {
    // No pass of the main window here: it may be on its way out. The port goes back all the same.
    if (session_ && !session_->ended()) {
        session_->stop("the scale window's close");
    }
    // Only a port this window was lent: another window's run may hold the port now.
    if (lent_) {
        form_.ReturnPort();
    }
    line_ = nullptr;
    session_.reset();
}

// ---- building -----------------------------------------------------------------------------------

QWidget* ScaleWindow::buildSetup() {
    auto* box = new QGroupBox(QStringLiteral("Indicator"), this);
    auto* form = new QFormLayout(box);

    protocol_ = Named(new QComboBox(box), "cbo_Protocol");
    // As `quelt scale --protocol` names them, with what a host's setting calls them.
    for (const scale::ProtocolRow& row : scale::ProtocolRows()) {
        protocol_->addItem(Text(row.name) + QStringLiteral(" \u2014 ") + Text(row.caption), int(row.id));
    }
    form->addRow(Buddy(QStringLiteral("&Protocol"), protocol_, box), protocol_);

    mode_ = Named(new QComboBox(box), "cbo_Mode");
    mode_->addItem(QStringLiteral("demand: answers the host"), int(scale::Mode::kDemand));
    mode_->addItem(QStringLiteral("continuous: sends at the rate"), int(scale::Mode::kContinuous));
    form->addRow(Buddy(QStringLiteral("Mo&de"), mode_, box), mode_);

    rate_ = Named(new CountBox(QStringLiteral("Rate"), {}, box), "spn_Rate");
    rate_->setRange(1, 1000);
    rate_->setValue(10);
    rate_->setSuffix(QStringLiteral(" frames a second"));
    rate_->setToolTip(
        QStringLiteral("In continuous mode, and for the repeats a host asks for (SICS SIR, SMA R)"));
    form->addRow(Buddy(QStringLiteral("&Rate"), rate_, box), rate_);

    unit_ = Named(new QComboBox(box), "cbo_Unit");
    for (const scale::Unit unit : kUnits) {
        unit_->addItem(Text(scale::UnitName(unit)), int(unit));
    }
    form->addRow(Buddy(QStringLiteral("&Unit"), unit_, box), unit_);

    decimals_ = Named(new CountBox(QStringLiteral("Decimals"), {}, box), "spn_Decimals");
    decimals_->setRange(0, scale::kMaxDecimals);
    decimals_->setValue(2);
    form->addRow(Buddy(QStringLiteral("D&ecimals"), decimals_, box), decimals_);

    increment_ = Named(new QComboBox(box), "cbo_Increment");
    for (const int step : kIncrements) {
        increment_->addItem(QString::number(step), step);
    }
    increment_->setToolTip(QStringLiteral("The display's step in its last digit"));
    form->addRow(Buddy(QStringLiteral("I&ncrement"), increment_, box), increment_);

    capacity_ = Named(new DecimalBox(QStringLiteral("Capacity"), kAsShown, box), "spn_Capacity");
    capacity_->setDecimals(2);
    capacity_->setRange(0.01, double(kMaxCapacityCounts) / 100);
    capacity_->setValue(500);
    form->addRow(Buddy(QStringLiteral("Capacit&y"), capacity_, box), capacity_);

    upperCase_ = Named(new QCheckBox(QStringLiteral("Upper-case units (NCI)"), box), "chk_UpperCase");
    upperCase_->setToolTip(
        QStringLiteral("\"LB\", \"KG\" in NCI replies, for drivers that look for capitals"));
    form->addRow(upperCase_);

    for (QComboBox* combo : {protocol_, mode_, unit_, increment_}) {
        connect(combo, &QComboBox::currentIndexChanged, this, &ScaleWindow::setupChanged);
    }
    for (QSpinBox* spin : {rate_, decimals_}) {
        connect(spin, &QSpinBox::valueChanged, this, &ScaleWindow::setupChanged);
    }
    connect(capacity_, &QDoubleSpinBox::valueChanged, this, &ScaleWindow::setupChanged);
    connect(upperCase_, &QCheckBox::toggled, this, &ScaleWindow::setupChanged);
    return box;
}

QWidget* ScaleWindow::buildWeight() {
    auto* box = new QGroupBox(QStringLiteral("On the platform"), this);
    auto* grid = new QGridLayout(box);

    weight_ = Named(new DecimalBox(QStringLiteral("Weight"), kAsShown, box), "spn_Weight");
    weight_->setAccessibleDescription(QStringLiteral("The weight on the platform"));
    grid->addWidget(Buddy(QStringLiteral("&Weight"), weight_, box), 0, 0);
    grid->addWidget(weight_, 0, 1);

    slider_ = Named(new QSlider(Qt::Horizontal, box), "sld_Weight", QStringLiteral("Weight slider"));
    slider_->setAccessibleDescription(
        QStringLiteral("The weight on the platform, from under zero to over capacity"));
    grid->addWidget(Buddy(QStringLiteral("S&lider"), slider_, box), 1, 0);
    grid->addWidget(slider_, 1, 1, 1, 3);

    auto* keys = new QHBoxLayout;
    zero_ = Named(new QPushButton(QStringLiteral("&Zero"), box), "cmd_Zero");
    tare_ = Named(new QPushButton(QStringLiteral("T&are"), box), "cmd_Tare");
    clearTare_ = Named(new QPushButton(QStringLiteral("&Clear Tare"), box), "cmd_ClearTare");
    print_ = Named(new QPushButton(QStringLiteral("Pr&int"), box), "cmd_Print");
    const std::pair<QPushButton*, scale::PanelKey> panel[] = {{zero_, scale::PanelKey::kZero},
                                                              {tare_, scale::PanelKey::kTare},
                                                              {clearTare_, scale::PanelKey::kClearTare},
                                                              {print_, scale::PanelKey::kPrint}};
    for (const auto& [button, key] : panel) {
        button->setAutoDefault(false);
        keys->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, k = key] { pressKey(k); });
    }
    grid->addLayout(keys, 2, 0, 1, 4);

    auto* toggles = new QHBoxLayout;
    motion_ = Named(new QCheckBox(QStringLiteral("&Motion"), box), "chk_Motion");
    motion_->setToolTip(QStringLiteral("Motion shown whatever the weight does"));
    overload_ = Named(new QCheckBox(QStringLiteral("O&verload"), box), "chk_Overload");
    overload_->setToolTip(QStringLiteral("A load over capacity; the weight comes back when it is cleared"));
    toggles->addWidget(motion_);
    toggles->addWidget(overload_);
    toggles->addStretch(1);
    grid->addLayout(toggles, 3, 0, 1, 4);
    grid->setColumnStretch(3, 1);

    connect(weight_, &QDoubleSpinBox::valueChanged, this, &ScaleWindow::weightFromBox);
    connect(slider_, &QSlider::valueChanged, this, &ScaleWindow::weightFromSlider);
    connect(motion_, &QCheckBox::toggled, this, &ScaleWindow::motionToggled);
    connect(overload_, &QCheckBox::toggled, this, &ScaleWindow::overloadToggled);
    return box;
}

QWidget* ScaleWindow::buildFaults() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("page_Faults"));
    auto* grid = new QGridLayout(page);
    int row = 0;
    // One fault a row: its button, its value where it takes one, and what it does. Each does what
    // its script word does.
    auto add = [&](const char* name, const QString& caption, QWidget* value, const QString& what,
                   std::function<std::string()> words) {
        auto* button = Named(new QPushButton(caption, page), name);
        button->setAutoDefault(false);
        grid->addWidget(button, row, 0);
        if (value != nullptr) {
            grid->addWidget(value, row, 1);
            faultControls_.push_back(value);
        }
        auto* note = new QLabel(what, page);
        note->setTextFormat(Qt::PlainText);
        grid->addWidget(note, row, 2);
        faultControls_.push_back(button);
        connect(button, &QPushButton::clicked, this, [this, words] { applyStep(words()); });
        ++row;
    };
    auto* noReply = Named(new CountBox(QStringLiteral("No reply"), {}, page), "spn_NoReply",
                          QStringLiteral("Commands not answered"));
    noReply->setRange(1, 100000);
    add("cmd_NoReply", QStringLiteral("No reply"), noReply,
        QStringLiteral("commands, neither answered nor carried out"),
        [noReply] { return "fault no-reply " + std::to_string(noReply->value()); });
    auto* delay = Named(new DecimalBox(QStringLiteral("Delay"), kToTheMillisecond, page), "spn_Delay",
                        QStringLiteral("Delay of every reply"));
    delay->setDecimals(3);
    delay->setRange(0, 3600);
    delay->setValue(0.8);
    delay->setSuffix(QStringLiteral(" s"));
    add("cmd_Delay", QStringLiteral("Delay"), delay, QStringLiteral("every reply this late; 0 ends it"),
        [delay] { return "fault delay " + scale::FormatCounts(std::llround(delay->value() * 1000), 3); });
    add("cmd_Partial", QStringLiteral("Partial frame"), nullptr,
        QStringLiteral("the next frame in two halves, 200 ms apart"),
        [] { return std::string("fault partial"); });
    add("cmd_BadChecksum", QStringLiteral("Bad checksum"), nullptr,
        QStringLiteral("the next frame's checksum (or a digit) wrong"),
        [] { return std::string("fault bad-checksum"); });
    auto* garbage = Named(new CountBox(QStringLiteral("Garbage"), {}, page), "spn_Garbage",
                          QStringLiteral("Bytes of garbage"));
    garbage->setRange(1, 4096);
    garbage->setValue(16);
    add("cmd_Garbage", QStringLiteral("Garbage"), garbage, QStringLiteral("random bytes"),
        [garbage] { return "fault garbage " + std::to_string(garbage->value()); });
    auto* hangUp = Named(new DecimalBox(QStringLiteral("Hang-up"), kToTheMillisecond, page), "spn_HangUp",
                         QStringLiteral("Length of the hang-up"));
    hangUp->setDecimals(3);
    hangUp->setRange(0.001, 3600);
    hangUp->setValue(2);
    hangUp->setSuffix(QStringLiteral(" s"));
    add("cmd_HangUp", QStringLiteral("Hang up"), hangUp,
        QStringLiteral("the port closed this long; the queue is lost"),
        [hangUp] { return "fault hangup " + scale::FormatCounts(std::llround(hangUp->value() * 1000), 3); });
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(row, 1);
    return page;
}

QWidget* ScaleWindow::buildScript() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("page_Script"));
    auto* grid = new QGridLayout(page);
    scriptOpen_ = Named(new QPushButton(QStringLiteral("Open\u2026"), page), "cmd_ScriptOpen",
                        QStringLiteral("Open a script"));
    scriptFile_ = Named(new QLabel(QStringLiteral("No script"), page), "lbl_ScriptFile");
    scriptFile_->setTextFormat(Qt::PlainText);
    scriptFile_->setAccessibleDescription(QStringLiteral("The script file"));
    scriptRun_ = Named(new QPushButton(QStringLiteral("Run"), page), "cmd_ScriptRun",
                       QStringLiteral("Run the script"));
    scriptStop_ = Named(new QPushButton(QStringLiteral("Stop"), page), "cmd_ScriptStop",
                        QStringLiteral("Stop the script"));
    scriptStep_ = Named(new QLabel(page), "lbl_ScriptStep");
    scriptStep_->setTextFormat(Qt::PlainText);
    scriptStep_->setWordWrap(true);
    scriptStep_->setAccessibleDescription(QStringLiteral("The script's current step, or why it cannot run"));
    auto* words =
        new QLabel(QStringLiteral("One step a line, \"TIME word args\", times in seconds from Run: weight W "
                                  "| ramp W over S | noise A | overload | motion on|off | fault ... | end"),
                   page);
    words->setTextFormat(Qt::PlainText);
    words->setWordWrap(true);
    for (QPushButton* b : {scriptOpen_, scriptRun_, scriptStop_}) {
        b->setAutoDefault(false);
    }
    grid->addWidget(scriptOpen_, 0, 0);
    grid->addWidget(scriptFile_, 0, 1, 1, 2);
    grid->addWidget(scriptRun_, 1, 0);
    grid->addWidget(scriptStop_, 1, 1);
    grid->addWidget(scriptStep_, 2, 0, 1, 3);
    grid->addWidget(words, 3, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
    scriptLoader_ = new ScriptLoader(this);
    scriptLoader_->onLoaded = [this](std::vector<scale::TimedStep> steps) {
        script_ = std::move(steps);
        scriptStep_->setText(QStringLiteral("%1 steps, ready to run").arg(script_.size()));
        showScriptStep();
    };
    scriptLoader_->onRefused = [this](const std::string& message) {
        scriptStep_->setText(MessageText(message));
        showScriptStep();
    };
    connect(scriptOpen_, &QPushButton::clicked, this, &ScaleWindow::openScript);
    connect(scriptRun_, &QPushButton::clicked, this, &ScaleWindow::runScript);
    connect(scriptStop_, &QPushButton::clicked, this, &ScaleWindow::stopScript);
    return page;
}

QWidget* ScaleWindow::buildTraffic() {
    trafficPanel_ = new TrafficPanel(traffic_, this);
    trafficPanel_->onSaved = [this](const QString& message) { showMessage(message); };
    return trafficPanel_;
}

QWidget* ScaleWindow::buildRunRow() {
    const RunRow r = BuildRunRow(this, QStringLiteral("The host's commands: answered, refused, skipped"),
                                 QStringLiteral("The scale's last message"));
    start_ = r.start;
    stop_ = r.stop;
    status_ = r.status;
    message_ = r.message;
    connect(start_, &QPushButton::clicked, this, &ScaleWindow::start);
    connect(stop_, &QPushButton::clicked, this, &ScaleWindow::stop);
    return r.row;
}

// ---- the setup ----------------------------------------------------------------------------------

IndicatorSetup ScaleWindow::setup() const {
    IndicatorSetup s;
    s.protocol = static_cast<scale::Protocol>(protocol_->currentData().toInt());
    s.mode = static_cast<scale::Mode>(mode_->currentData().toInt());
    s.rateHz = rate_->value();
    s.indicator.unit = static_cast<scale::Unit>(unit_->currentData().toInt());
    s.indicator.decimals = decimals_->value();
    s.indicator.increment = increment_->currentData().toInt();
    s.indicator.capacity = std::max<std::int64_t>(
        1, std::llround(capacity_->value() * double(scale::PowerOfTen(s.indicator.decimals))));
    s.upperCaseUnits = scale::RowOf(s.protocol).unitCase && upperCase_->isChecked();
    s.weightMicros = weightCounts() * scale::PowerOfTen(6 - s.indicator.decimals);
    return s;
}

std::string ScaleWindow::lineSettings() const {
    const FormState& s = form_.state;
    return BuildSettings(s.baud, s.parity, s.databits);
}

// The weight's box and slider follow the setup: its decimals, its unit, and a range from under
// zero to over capacity. The weight stays where it was, as near as the new decimals let it.
void ScaleWindow::setupChanged() {
    const IndicatorSetup s = setup();
    const scale::IndicatorConfig& c = s.indicator;
    const double unit = double(scale::PowerOfTen(c.decimals));
    const double weight = weight_->value();
    const std::int64_t margin = SliderMargin(c);

    const QSignalBlocker boxBlocker(weight_);
    const QSignalBlocker sliderBlocker(slider_);
    const QSignalBlocker capacityBlocker(capacity_);
    capacity_->setDecimals(c.decimals);
    capacity_->setRange(1 / unit, double(kMaxCapacityCounts) / unit);
    capacity_->setSingleStep(c.increment / unit);
    weight_->setDecimals(c.decimals);
    weight_->setRange(double(-margin) / unit, double(c.capacity + margin) / unit);
    weight_->setSingleStep(c.increment / unit);
    weight_->setSuffix(QLatin1Char(' ') + Text(scale::UnitName(c.unit)));
    weight_->showValue(weight);
    slider_->setRange(int(-margin), int(c.capacity + margin));
    slider_->setSingleStep(c.increment);
    slider_->setPageStep(int(std::max<std::int64_t>(c.increment, c.capacity / 50)));
    slider_->setValue(int(weightCounts()));
    upperCase_->setEnabled(!running() && scale::RowOf(s.protocol).unitCase);
    traffic_.setProtocol(s.protocol);

    const scale::ScaleEngine preview(EngineConfigFor(s, lineSettings()));
    preview_ = preview.Read(Millis{0});
    showLine();
    refresh();
}

void ScaleWindow::showLine() {
    const FormState& s = form_.state;
    const scale::Protocol protocol = static_cast<scale::Protocol>(protocol_->currentData().toInt());
    const std::string text = "Answers on COM " + std::to_string(s.comPort) + " (" + s.devicePath + ") at " +
                             lineSettings() + ", as the main window's menus set them; " +
                             std::string(scale::ProtocolName(protocol)) + " hosts usually expect " +
                             scale::LineText(scale::DefaultLine(protocol)) + ".";
    const QString shown = MessageText(text);
    if (shown != shownLine_) {
        shownLine_ = shown;
        lineInfo_->setText(shown);
    }
}

void ScaleWindow::showCounts() {
    if (!session_) {
        status_->setText(QStringLiteral("Stopped"));
        return;
    }
    const scale::CommandCounts& n = session_->engine().counts();
    QString text = QStringLiteral("%1: commands answered %2, refused %3, skipped %4")
                       .arg(running() ? QStringLiteral("Running") : QStringLiteral("Stopped"))
                       .arg(n.answered)
                       .arg(n.refused)
                       .arg(n.skipped);
    if (session_->skippedFrames() > 0) {
        text += QStringLiteral("; %1 frames skipped, the line was behind").arg(session_->skippedFrames());
    }
    if (status_->text() != text) {
        status_->setText(text);
    }
}

void ScaleWindow::setRunning(bool on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{protocol_, mode_, rate_, unit_, decimals_, increment_, capacity_}) {
        w->setEnabled(!on);
    }
    upperCase_->setEnabled(!on && scale::RowOf(setup().protocol).unitCase);
    for (QWidget* w : std::initializer_list<QWidget*>{zero_, tare_, clearTare_, print_}) {
        w->setEnabled(on);
    }
    for (QWidget* w : faultControls_) {
        w->setEnabled(on);
    }
    ShowRunning({.start = start_, .stop = stop_}, on);
    if (!on) {
        scriptRunning_ = false;
    }
    showScriptStep();
}

// ---- the run ------------------------------------------------------------------------------------

bool ScaleWindow::running() const {
    return session_ && !session_->ended();
}

void ScaleWindow::start() {
    if (running()) {
        return;
    }
    const IndicatorSetup indicator = setup();
    ScaleSessionSetup run;
    run.settings = lineSettings();
    run.engine = EngineConfigFor(indicator, run.settings);
    run.device = "COM " + std::to_string(form_.state.comPort);
    run.verbose = true;  // every step and hang-up is a note in the traffic

    line_ = nullptr;
    session_.reset();
    traffic_.clear();
    traffic_.setProtocol(indicator.protocol);
    showMessage({});
    session_ = std::make_unique<ScaleSession>(
        std::move(run),
        [this]() -> std::unique_ptr<SessionLine> {
            auto line = std::make_unique<LentLine>(form_);
            line_ = line.get();
            return line;
        },
        environment_.timers(), [this](const std::string& text) { say(text); }, environment_.clock);
    session_->onDone = [this](int) { runEnded(); };
    session_->onReceived = [this](Millis at, std::string_view bytes) {
        traffic_.host(at, bytes);
        refreshSoon();
    };
    session_->onSent = [this](Millis at, std::string_view bytes, scale::PieceKind kind, bool skipped) {
        traffic_.sent(at, bytes, kind, skipped);
        refreshSoon();
    };

    Form1::PortLoan loan;
    loan.onComm = [this] {
        if (line_ != nullptr && line_->onReceived) {
            line_->onReceived();
        }
    };
    // The form ends the loan (Close Port, its window's close, a lost device): the port is not ours
    // any more by the time these run.
    loan.onEnd = [this](const std::string& why) {
        if (session_) {
            session_->stop(why);
        }
        runEnded();
    };
    loan.onLost = [this](const std::string& reason) {
        if (session_) {
            session_->lineLost(reason);
        }
        runEnded();
    };
    std::optional<std::string> refused;
    pass_([&] { refused = form_.LendPort(std::move(loan)); });
    if (refused) {
        session_.reset();
        showMessage(MessageText(*refused));
        refresh();
        return;
    }
    lent_ = true;
    setRunning(true);
    session_->start();
    if (running()) {
        // The session's start line names the port and its settings, which the window's first line
        // shows already; it stays in the traffic.
        const QString frames = indicator.rateHz == 1 ? QStringLiteral("a frame")
                                                     : QStringLiteral("%1 frames").arg(indicator.rateHz);
        showMessage(indicator.mode == scale::Mode::kContinuous
                        ? QStringLiteral("Started: the scale sends %1 a second").arg(frames)
                        : QStringLiteral("Started: the scale answers the host's commands"));
    }
    if (motion_->isChecked()) {
        applyStep("motion on");
    }
    if (overload_->isChecked()) {
        applyStep("overload");
    }
    refresh();
}

void ScaleWindow::stop() {
    if (running()) {
        session_->stop("Stop");
    }
    if (!running()) {
        runEnded();
    }
}

void ScaleWindow::endRun(const std::string& why) {
    if (running()) {
        session_->stop(why);
    }
    if (std::exchange(lent_, false) && form_.lentPort() != nullptr) {
        pass_([this] { form_.ReturnPort(); });
    }
    line_ = nullptr;
    setRunning(false);
    refresh();
}

// The session has ended, by Stop, the script's end, the main window's Close Port or a lost line:
// the port goes back to the main window, at once where the end is known at once, or when the
// session tells it from the event loop.
void ScaleWindow::runEnded() {
    if (std::exchange(lent_, false) && form_.lentPort() != nullptr) {
        pass_([this] { form_.ReturnPort(); });
    }
    line_ = nullptr;
    if (form_.unloaded()) {
        return;  // on the program's way out (the display may be gone): nothing more to show
    }
    setRunning(false);
    refresh();
}

scale::Millis ScaleWindow::sessionTime() const {
    return session_ && session_->started() ? session_->now() : Millis{0};
}

void ScaleWindow::say(const std::string& text) {
    traffic_.note(sessionTime(), text);
    refreshSoon();
    if (!form_.unloaded()) {
        showMessage(MessageText(text));
    }
}

void ScaleWindow::showMessage(const QString& text) {
    message_->setMessage(text);
}

// What the line carried shows once the event that carried it is done with: a burst of pieces in
// one pass of the session is one refresh, and nothing waits for the next tick of the display.
void ScaleWindow::refreshSoon() {
    if (refreshPosted_) {
        return;
    }
    refreshPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPosted_ = false;
            if (!form_.unloaded()) {
                refresh();
            }
        },
        Qt::QueuedConnection);
}

void ScaleWindow::refresh() {
    showLine();
    if (running() && session_->started()) {
        display_->show(session_->engine().Read(session_->now()));
    } else if (preview_) {
        display_->show(*preview_);
    }
    showCounts();
    trafficPanel_->sync();
    showScriptStep();
}

void ScaleWindow::closeEvent(QCloseEvent* event) {
    endRun("the scale window's close");
    scriptLoader_->cancel();
    event->accept();
}

void ScaleWindow::showEvent(QShowEvent* event) {
    refresh_->start();
    refresh();
    QWidget::showEvent(event);
}

void ScaleWindow::hideEvent(QHideEvent* event) {
    refresh_->stop();
    QWidget::hideEvent(event);
}

// ---- the weight and the front panel ---------------------------------------------------------------

std::int64_t ScaleWindow::weightCounts() const {
    return std::llround(weight_->value() * double(scale::PowerOfTen(decimals_->value())));
}

void ScaleWindow::weightFromBox() {
    const std::int64_t counts = weightCounts();
    const QSignalBlocker blocker(slider_);
    slider_->setValue(int(counts));
    applyWeight(counts);
}

void ScaleWindow::weightFromSlider(int counts) {
    {
        const QSignalBlocker blocker(weight_);
        weight_->showValue(double(counts) / double(scale::PowerOfTen(decimals_->value())));
    }
    applyWeight(counts);
}

// The weight as the script's "weight" word puts it on the platform: each change of the slider is a
// new load, so that it shows motion while it moves and settles half a second after.
void ScaleWindow::applyWeight(std::int64_t counts) {
    if (running()) {
        applyStep("weight " + scale::FormatCounts(counts, decimals_->value()), false);
    } else {
        setupChanged();
    }
}

void ScaleWindow::applyStep(const std::string& words, bool note) {
    if (!running()) {
        return;
    }
    const scale::StepParse parsed = scale::ParseStep(words, 0);
    if (!parsed.step) {
        return;  // the window writes only words the scale takes
    }
    if (note) {
        traffic_.note(sessionTime(), words);
    }
    session_->apply(*parsed.step);
    refresh();
}

void ScaleWindow::pressKey(scale::PanelKey key) {
    if (!running()) {
        return;
    }
    const scale::Refusal refusal = session_->key(key);
    std::string text = std::string("key ") + KeyName(key);
    if (refusal != scale::Refusal::kNone) {
        text += " refused: " + scale::RefusalText(key, refusal);
        showMessage(MessageText(text));
    }
    traffic_.note(sessionTime(), text);
    refresh();
}

void ScaleWindow::motionToggled(bool on) {
    applyStep(on ? "motion on" : "motion off");
}

// While overloaded the weight controls rest: the load over capacity stands in for their weight,
// which comes back when the overload is cleared.
void ScaleWindow::overloadToggled(bool on) {
    weight_->setEnabled(!on);
    slider_->setEnabled(!on);
    if (on) {
        applyStep("overload");
    } else {
        applyStep("weight " + scale::FormatCounts(weightCounts(), decimals_->value()));
    }
}

// ---- the script ---------------------------------------------------------------------------------

void ScaleWindow::openScript() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Open a Script"));
    dialog->setObjectName(QStringLiteral("ScriptDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, &ScaleWindow::loadScript);
    dialog->open();
}

void ScaleWindow::loadScript(const QString& path) {
    script_.clear();
    scriptPath_ = QFile::encodeName(path).toStdString();
    scriptFile_->setText(path);
    scriptStep_->setText(QStringLiteral("Reading the script\u2026"));
    scriptLoader_->load(scriptPath_);
    showScriptStep();
}

void ScaleWindow::runScript() {
    if (!running() || script_.empty()) {
        return;
    }
    scriptStart_ = session_->now();
    scriptRunning_ = true;
    traffic_.note(sessionTime(), "script " + scriptPath_ + ": " + std::to_string(script_.size()) + " steps");
    session_->runScript(script_);
    refresh();
}

void ScaleWindow::stopScript() {
    if (scriptLoader_->loading()) {
        scriptLoader_->cancel();
        scriptStep_->setText(QStringLiteral("The read of the script was stopped"));
    }
    if (scriptRunning_ && running()) {
        session_->stopScript();
        traffic_.note(sessionTime(), "script stopped");
    }
    scriptRunning_ = false;
    refresh();
}

void ScaleWindow::showScriptStep() {
    const bool reading = scriptLoader_->loading();
    scriptOpen_->setEnabled(!scriptRunning_);
    scriptRun_->setEnabled(running() && !script_.empty() && !scriptRunning_ && !reading);
    scriptStop_->setEnabled(scriptRunning_ || reading);
    if (!scriptRunning_ || !session_) {
        return;
    }
    const std::vector<scale::TimedStep>& steps = session_->engine().script();
    const std::size_t taken = session_->engine().stepsTaken();
    const auto at = [&](std::size_t i) { return Seconds(steps[i].at - scriptStart_) + " s"; };
    std::string text;
    if (taken == 0 && !steps.empty()) {
        text = "Waiting for step 1 of " + std::to_string(steps.size()) + " at " + at(0) + ": " +
               scale::StepText(steps[0].step);
    } else if (taken > 0) {
        text = "Step " + std::to_string(taken) + " of " + std::to_string(steps.size()) + " at " +
               at(taken - 1) + ": " + scale::StepText(steps[taken - 1].step);
        text += taken < steps.size() ? "; the next at " + at(taken) : std::string("; the script is done");
    }
    if (taken >= steps.size()) {
        scriptRunning_ = false;
        scriptOpen_->setEnabled(true);
        scriptRun_->setEnabled(running() && !script_.empty());
        scriptStop_->setEnabled(false);
    }
    const QString shown = MessageText(text);
    if (scriptStep_->text() != shown) {
        scriptStep_->setText(shown);
    }
}

}  // namespace quelt
