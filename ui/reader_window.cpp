#include "ui/reader_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "encoding/formats.h"
#include "encoding/layout_decoders.h"
#include "log/wall_clock.h"
#include "scale/protocol_registry.h"
#include "serial/line_settings.h"
#include "ui/elided_label.h"
#include "ui/lent_line.h"
#include "ui/reading_table.h"
#include "ui/run_row.h"
#include "ui/scale_display.h"
#include "ui/weight_plot.h"
#include "ui/window_icon.h"
#include "ui/window_parts.h"

namespace quelt {

namespace {

const QString kTitle = QStringLiteral("QUELT Read a Scale");

// The poll of a protocol that answers only when asked, as `quelt read --poll` has it.
constexpr double kDefaultPollSeconds = 0.2;

// The source box's data: a protocol's value, a layout's format code past the protocols, or Identify.
constexpr int kLayoutBase = 1000;
constexpr int kIdentify = -1;

}  // namespace

ReaderWindow::ReaderWindow(Form1& form, Form1::EventPass pass, ReaderWindowEnvironment environment,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form), pass_(std::move(pass)), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("ReaderWindow"));
    setWindowTitle(kTitle);
    setWindowIcon(WindowIcon());
    if (!environment_.clock)
        environment_.clock = [] { return std::chrono::steady_clock::now(); };
    if (!environment_.wallClock)
        environment_.wallClock = [] { return CurrentWallTime(); };

    // Built in the order the keyboard goes through them: what is read, the display and the front
    // panel's requests, the plot, the table, then Start, Stop and Save.
    auto* grid = new QGridLayout(this);
    lineInfo_ = Named(new QLabel(this), "lbl_Line");
    lineInfo_->setTextFormat(Qt::PlainText);
    lineInfo_->setWordWrap(true);
    lineInfo_->setAccessibleDescription(QStringLiteral("The port and line settings the window reads on"));
    grid->addWidget(lineInfo_, 0, 0, 1, 2);
    grid->addWidget(buildSetup(), 1, 0);
    grid->addWidget(buildPanel(), 1, 1);

    auto* plotBox = new QGroupBox(QStringLiteral("Weight over time"), this);
    auto* plotLayout = new QVBoxLayout(plotBox);
    plot_ = new WeightPlot(record_.points(), plotBox);
    plotLayout->addWidget(plot_, 1);
    auto* zoomRow = new QHBoxLayout;
    auto* zoomHint = new QLabel(QStringLiteral("The wheel over the plot zooms the time shown"), plotBox);
    resetZoom_ = Named(new QPushButton(QStringLiteral("Reset Zoo&m"), plotBox), "cmd_ResetZoom");
    resetZoom_->setAutoDefault(false);
    zoomRow->addWidget(zoomHint, 1);
    zoomRow->addWidget(resetZoom_);
    plotLayout->addLayout(zoomRow);
    connect(resetZoom_, &QPushButton::clicked, this, [this] { plot_->resetZoom(); });
    grid->addWidget(plotBox, 2, 0, 1, 2);

    auto* statsBox = new QGroupBox(QStringLiteral("Statistics"), this);
    auto* statsLayout = new QVBoxLayout(statsBox);
    statistics_ = Named(new QLabel(statsBox), "lbl_Statistics");
    statistics_->setTextFormat(Qt::PlainText);
    statistics_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statistics_->setAccessibleDescription(QStringLiteral("What the run saw, as quelt read sums it up"));
    statistics_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    statsLayout->addWidget(statistics_);
    auto* lower = new QHBoxLayout;
    lower->addWidget(statsBox, 2);

    auto* tableBox = new QGroupBox(QStringLiteral("Readings"), this);
    auto* tableLayout = new QVBoxLayout(tableBox);
    table_ = new ReadingTable(record_, this);
    tableView_ = Named(new QTableView(tableBox), "tbl_Readings", QStringLiteral("Readings"));
    tableView_->setModel(table_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->verticalHeader()->setVisible(false);
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->setWordWrap(false);
    tableView_->setMinimumHeight(tableView_->verticalHeader()->defaultSectionSize() * 6);
    // Widths from the captions and the widest usual cell, once: a width that followed the contents
    // would look at the rows again at every reading.
    const QFontMetrics fm = tableView_->fontMetrics();
    const char* const widest[ReadingTable::kColumns] = {"00000.000", "-00000.00", "unit", "gross", "motion",
                                                        "zero",      "under",     "good", ""};
    for (int c = 0; c + 1 < ReadingTable::kColumns; ++c) {
        const QString caption = table_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        tableView_->setColumnWidth(
            c, std::max(fm.horizontalAdvance(caption), fm.horizontalAdvance(QLatin1String(widest[c]))) +
                   fm.horizontalAdvance(QStringLiteral("MM")));
    }
    tableLayout->addWidget(tableView_);
    lower->addWidget(tableBox, 3);
    grid->addLayout(lower, 3, 0, 1, 2);

    grid->addWidget(buildRunRow(), 4, 0, 1, 2);
    grid->setRowStretch(2, 2);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(1, 1);

    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, &ReaderWindow::poll);
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this, &ReaderWindow::deadline);

    setRunning(false);
    sourceChanged();
    take({});
    start_->setFocus();
}

ReaderWindow::~ReaderWindow() {
    // No pass of the main window here: it may be on its way out. The port goes back all the same.
    running_ = false;
    if (lent_)
        form_.ReturnPort();
}

// ---- building -----------------------------------------------------------------------------------

QWidget* ReaderWindow::buildSetup() {
    auto* box = new QGroupBox(QStringLiteral("Indicator"), this);
    auto* form = new QFormLayout(box);

    source_ = Named(new QComboBox(box), "cbo_Protocol");
    // As `quelt read --protocol` names them, then the layouts of the Stream menu.
    for (const scale::ProtocolRow& row : scale::ProtocolRows()) {
        if (row.decoder != nullptr)
            source_->addItem(Latin1Text(row.name) + QStringLiteral(" \u2014 ") + Latin1Text(row.caption),
                             int(row.id));
    }
    for (const StreamFormatItem& f : kStreamFormats) {
        if (f.code != kFormatCustom)
            source_->addItem(QStringLiteral("Stream layout \u2014 ") + Latin1Text(f.label),
                             kLayoutBase + f.code);
    }
    source_->addItem(QStringLiteral("Identify \u2014 listen, then ask with each protocol's weight request"),
                     kIdentify);
    form->addRow(Buddy(QStringLiteral("&Protocol"), source_, box), source_);

    pollEvery_ = Named(new QDoubleSpinBox(box), "spn_Poll");
    pollEvery_->setRange(0, 60);
    pollEvery_->setDecimals(2);
    pollEvery_->setSingleStep(0.1);
    pollEvery_->setSuffix(QStringLiteral(" s"));
    pollEvery_->setSpecialValueText(QStringLiteral("never: listen only"));
    pollEvery_->setToolTip(
        QStringLiteral("The time between weight requests; never for an indicator that sends on its own"));
    form->addRow(Buddy(QStringLiteral("Po&ll every"), pollEvery_, box), pollEvery_);

    connect(source_, &QComboBox::currentIndexChanged, this, &ReaderWindow::sourceChanged);
    return box;
}

QWidget* ReaderWindow::buildPanel() {
    auto* box = new QGroupBox(QStringLiteral("Display"), this);
    auto* layout = new QVBoxLayout(box);
    display_ = new ScaleDisplay(box);
    layout->addWidget(display_);
    auto* keys = new QHBoxLayout;
    zero_ = Named(new QPushButton(QStringLiteral("&Zero"), box), "cmd_Zero");
    tare_ = Named(new QPushButton(QStringLiteral("&Tare"), box), "cmd_Tare");
    clearTare_ = Named(new QPushButton(QStringLiteral("&Clear Tare"), box), "cmd_ClearTare");
    print_ = Named(new QPushButton(QStringLiteral("P&rint"), box), "cmd_Print");
    for (QPushButton* b : {zero_, tare_, clearTare_, print_}) {
        b->setAutoDefault(false);
        b->setToolTip(QStringLiteral(
            "Sends the protocol's request; the readings show whether the indicator acts on it"));
        keys->addWidget(b);
    }
    layout->addLayout(keys);
    const auto send = [this](std::string_view scale::ProtocolRequests::*field, const char* what) {
        return [this, field, what] {
            if (const Source s = source(); s.protocol)
                request(scale::RowOf(*s.protocol).requests.*field, what);
        };
    };
    connect(zero_, &QPushButton::clicked, this, send(&scale::ProtocolRequests::zero, "zero"));
    connect(tare_, &QPushButton::clicked, this, send(&scale::ProtocolRequests::tare, "tare"));
    connect(clearTare_, &QPushButton::clicked, this, send(&scale::ProtocolRequests::clearTare, "clear tare"));
    connect(print_, &QPushButton::clicked, this, send(&scale::ProtocolRequests::print, "print"));
    return box;
}

QWidget* ReaderWindow::buildRunRow() {
    const RunRow r = BuildRunRow(this, QStringLiteral("Running or stopped, and the readings so far"),
                                 QStringLiteral("The reader's last message"));
    start_ = r.start;
    stop_ = r.stop;
    status_ = r.status;
    message_ = r.message;
    save_ = Named(new QPushButton(QStringLiteral("Sa&ve as CSV\u2026"), r.row), "cmd_SaveCsv");
    save_->setAutoDefault(false);
    save_->setToolTip(QStringLiteral("The readings of the table, as quelt read --format csv writes them"));
    r.layout->addWidget(save_);
    connect(start_, &QPushButton::clicked, this, &ReaderWindow::start);
    connect(stop_, &QPushButton::clicked, this, &ReaderWindow::stop);
    connect(save_, &QPushButton::clicked, this, &ReaderWindow::saveAs);
    return r.row;
}

// ---- what is read -------------------------------------------------------------------------------

ReaderWindow::Source ReaderWindow::source() const {
    const int data = source_->currentData().toInt();
    Source s;
    if (data == kIdentify)
        s.identify = true;
    else if (data >= kLayoutBase)
        s.layout = std::int16_t(data - kLayoutBase);
    else
        s.protocol = static_cast<scale::Protocol>(data);
    return s;
}

std::string ReaderWindow::lineSettings() const {
    const FormState& s = form_.state;
    return BuildSettings(s.baud, s.parity, s.databits);
}

// A protocol that answers only when asked is polled; a layout, or a protocol whose indicators send
// on their own, is listened to.
void ReaderWindow::sourceChanged() {
    const Source s = source();
    const bool asks = s.protocol && !scale::RowOf(*s.protocol).sendsOnItsOwn;
    pollEvery_->setValue(asks ? kDefaultPollSeconds : 0);
    pollEvery_->setEnabled(!running_ && s.protocol.has_value());
    showLine();
    setRunning(running_);
}

void ReaderWindow::showLine() {
    const FormState& f = form_.state;
    const Source s = source();
    std::string text = "Reads COM " + std::to_string(f.comPort) + " (" + f.devicePath + ") at " +
                       lineSettings() + ", as the main window's menus set them";
    if (s.protocol)
        text += "; " + std::string(scale::ProtocolName(*s.protocol)) + " indicators usually send at " +
                scale::LineText(scale::DefaultLine(*s.protocol));
    const QString shown = MessageText(text + ".");
    if (lineInfo_->text() != shown)
        lineInfo_->setText(shown);
}

void ReaderWindow::showStatus() {
    QString text = running_ ? QStringLiteral("Running") : QStringLiteral("Stopped");
    text += QStringLiteral(": %1 readings").arg(record_.stats().readings());
    if (polls_ > 0)
        text += QStringLiteral(", %1 requests").arg(polls_);
    if (status_->text() != text)
        status_->setText(text);
}

void ReaderWindow::setRunning(bool on) {
    running_ = on;
    source_->setEnabled(!on);
    pollEvery_->setEnabled(!on && source().protocol.has_value());
    const Source s = source();
    const scale::ProtocolRequests none{};
    const scale::ProtocolRequests& asks = s.protocol ? scale::RowOf(*s.protocol).requests : none;
    zero_->setEnabled(on && !asks.zero.empty());
    tare_->setEnabled(on && !asks.tare.empty());
    clearTare_->setEnabled(on && !asks.clearTare.empty());
    print_->setEnabled(on && !asks.print.empty());
    ShowRunning({.start = start_, .stop = stop_}, on);
    showStatus();
}

// ---- the run ------------------------------------------------------------------------------------

bool ReaderWindow::running() const {
    return running_;
}

ReadTime ReaderWindow::now() const {
    return std::chrono::duration_cast<ReadTime>(environment_.clock() - started_);
}

void ReaderWindow::start() {
    if (running_)
        return;
    const Source s = source();
    const ReadTime gap = FrameGapFor(CharsPerSecond(ParseSettings(lineSettings()).value_or(LineSettings{})));
    decoder_.reset();
    probe_.reset();
    if (s.identify)
        probe_ = std::make_unique<IdentifyProbe>(
            gap, [this] { return now(); }, [this](std::string_view bytes) { request(bytes, nullptr); },
            [this](const std::string& text) { showMessage(MessageText(text)); },
            // The probe has ended when it tells: the window takes the result once it is done with it.
            [this](std::vector<IdentifyProbe::Found> found) {
                QMetaObject::invokeMethod(
                    this, [this, found = std::move(found)] { identified(found); }, Qt::QueuedConnection);
            });
    else
        decoder_ = s.protocol ? scale::RowOf(*s.protocol).decoder(gap) : LayoutDecoder(s.layout, gap);
    record_.Clear();
    table_->reset();
    plot_->reset();
    polls_ = 0;
    showMessage({});

    Form1::PortLoan loan;
    loan.onComm = [this] { received(); };
    // The form ends the loan (Close Port, its window's close, a lost device): the port is not ours
    // any more by the time these run.
    loan.onEnd = [this](const std::string& why) {
        showMessage(MessageText("Stopped: " + why));
        runEnded();
    };
    loan.onLost = [this](const std::string& reason) {
        showMessage(MessageText("The line was lost: " + reason));
        runEnded();
    };
    std::optional<std::string> refused;
    pass_([&] { refused = form_.LendPort(std::move(loan)); });
    if (refused) {
        showMessage(MessageText(*refused));
        take({});
        return;
    }
    lent_ = true;
    line_ = std::make_unique<LentLine>(form_);
    try {
        line_->open();
    } catch (const std::exception& e) {
        showMessage(MessageText(e.what()));
        runEnded();
        return;
    }
    started_ = environment_.clock();
    startWall_ = environment_.wallClock();
    setRunning(true);
    const double every = pollEvery_->value();
    if (probe_) {
        probe_->start();
    } else if (s.protocol && every > 0 && !scale::RowOf(*s.protocol).requests.weight.empty()) {
        poll_->start(std::max(1, int(std::lround(every * 1000))));
        poll();
        showMessage(QStringLiteral("Started: asks for the weight every %1 s").arg(every));
    } else {
        showMessage(QStringLiteral("Started: listens to the indicator"));
    }
    take({});
}

void ReaderWindow::stop() {
    if (!running_)
        return;
    if (probe_) {
        probe_->stop();  // it tells what it found so far
        return;
    }
    // A frame still begun at the end is told as cut, not lost, at the latest now.
    if (decoder_) {
        std::vector<DecodeEvent> rest = FinishDecoding(*decoder_);
        const ReadTime end = now();
        for (DecodeEvent& e : rest)
            e.at = std::min(e.at, end);
        take(rest);
    }
    showMessage(QStringLiteral("Stopped"));
    runEnded();
}

void ReaderWindow::endRun(const std::string& why) {
    if (running_)
        showMessage(MessageText("Stopped: " + why));
    runEnded();
}

void ReaderWindow::runEnded() {
    poll_->stop();
    deadline_->stop();
    probe_.reset();
    line_.reset();
    if (std::exchange(lent_, false) && form_.lentPort() != nullptr)
        pass_([this] { form_.ReturnPort(); });
    if (form_.unloaded())
        return;  // on the program's way out: nothing more to show
    setRunning(false);
}

void ReaderWindow::received() {
    if (!running_ || !line_)
        return;
    const std::string bytes = line_->take();
    if (bytes.empty())
        return;
    if (probe_) {
        probe_->feed(bytes);
        return;
    }
    // What the gaps before these bytes ended comes first, even where the deadline's timer was late.
    const ReadTime at = now();
    std::vector<DecodeEvent> events = decoder_->Idle(std::min(at, decoder_->Deadline()));
    AddEvents(events, decoder_->Feed(bytes, at));
    take(events);
    armDeadline();
}

void ReaderWindow::deadline() {
    if (!running_ || !decoder_)
        return;
    take(decoder_->Idle(now()));
    armDeadline();
}

void ReaderWindow::armDeadline() {
    const ReadTime due = decoder_->Deadline();
    if (due == ReadTime::max()) {
        deadline_->stop();
        return;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now()).count();
    deadline_->start(int(std::clamp<std::int64_t>(ms, 0, 60'000)));
}

void ReaderWindow::poll() {
    if (const Source s = source(); s.protocol) {
        ++polls_;
        request(scale::RowOf(*s.protocol).requests.weight, nullptr);
        showStatus();
    }
}

void ReaderWindow::request(std::string_view bytes, const char* what) {
    if (!running_ || !line_ || bytes.empty())
        return;
    try {
        line_->write(bytes);
        if (what != nullptr)
            showMessage(MessageText(std::string("Sent the ") + what + " request: " + HexBytes(bytes)));
    } catch (const std::exception& e) {
        showMessage(MessageText(e.what()));
    }
}

// What Identify found: each with its evidence in the statistics' place, and the best chosen above
// with the poll it needs, ready to Start.
void ReaderWindow::identified(const std::vector<IdentifyProbe::Found>& found) {
    const std::string settings = lineSettings();
    runEnded();
    probe_.reset();
    if (found.empty()) {
        showMessage(MessageText("Identify: nothing gave valid frames at " + settings +
                                "; quelt read --identify also tries the usual rates and parities"));
        return;
    }
    std::string text;
    for (const IdentifyProbe::Found& f : found)
        text += (text.empty() ? "found: " : "\nfound: ") + f.text;
    statistics_->setText(MessageText(text));
    const IdentifyProbe::Found& best = found.front();
    const int data = best.protocol ? int(*best.protocol) : kLayoutBase + best.layout;
    source_->setCurrentIndex(source_->findData(data));
    pollEvery_->setValue(best.protocol && !best.heardOnItsOwn ? kDefaultPollSeconds : 0);
    showMessage(MessageText("Identify: " + found.front().text.substr(0, found.front().text.find(',')) +
                            " at " + settings + ", chosen above: Start reads it"));
}

// ---- what the run shows -------------------------------------------------------------------------

void ReaderWindow::take(const std::vector<DecodeEvent>& events) {
    const ReadingRecord::Change change = record_.Take(events);
    if (change.rowsAdded > 0 || change.rowsDropped > 0) {
        QScrollBar* bar = tableView_->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        table_->changed(change);
        if (atEnd)
            tableView_->scrollToBottom();
    }
    if (change.pointsAdded > 0 || change.pointsDropped > 0)
        plot_->pointsChanged();
    if (record_.last())
        display_->show(*record_.last());
    else
        display_->show(FrameReading{});
    std::string text;
    for (const std::string& line : record_.stats().Summary())
        text += (text.empty() ? "" : "\n") + line;
    if (!record_.lastUnframed().empty())
        text += "\nlast unframed bytes: " + HexBytes(record_.lastUnframed().substr(0, 24)) +
                (record_.lastUnframed().size() > 24 ? " \u2026" : "");
    const QString shown = MessageText(text);
    if (statistics_->text() != shown)
        statistics_->setText(shown);
    showStatus();
}

std::string ReaderWindow::csv() const {
    ReadingLineOptions options;
    options.format = ReadingFormat::kCsv;
    options.start = startWall_;
    return record_.Csv(options);
}

bool ReaderWindow::saveCsv(const QString& path) {
    QSaveFile file(path);
    const std::string text = csv();
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit()) {
        showMessage(QStringLiteral("Cannot save %1: %2").arg(path, file.errorString()));
        return false;
    }
    showMessage(QStringLiteral("Saved %1 readings to %2").arg(record_.rows().size()).arg(path));
    return true;
}

void ReaderWindow::saveAs() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as CSV"), QString(),
                                                      QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!path.isEmpty())
        saveCsv(path);
}

void ReaderWindow::showMessage(const QString& text) {
    message_->setMessage(text);
}

void ReaderWindow::closeEvent(QCloseEvent* event) {
    endRun("the reader window's close");
    event->accept();
}

}  // namespace quelt
