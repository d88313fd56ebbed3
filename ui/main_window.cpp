#include "ui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string_view>

#include "ui/accessibility.h"
#include "ui/caption_fit.h"
#include "ui/clock_label.h"
#include "ui/help_texts.h"
#include "ui/invalid_mark.h"
#include "ui/reader_window.h"
#include "ui/scale_window.h"
#include "ui/window_icon.h"

namespace quelt {

namespace {

// The view labels show a few hundred characters; this prefix always fills them, so the rest of a
// caption of megabytes never reaches the widget.
constexpr std::size_t kVisibleCaptionBytes = 1024;
// A text box holding megabytes takes seconds to lay out, so the box holds only the end of a long
// text (it shows the end after setText anyway): kStreamTailBytes while receiving, where the box is
// laid out anew up to twenty times a second (64 KiB cost about 10 ms a time, 4 KiB 1 ms, and the
// box shows less than a hundred characters), and kStreamIdleTailBytes otherwise. The record keeps
// the whole text until the user edits the box: what the box shows after an edit is what the record
// holds from then on (the hidden head goes, and the tooltip says so beforehand), so what is sent is
// always what can be seen. While receiving the box is re-set at most every kStreamRefreshMs, and
// once more when the run ends.
constexpr std::size_t kStreamTailBytes = 512;
constexpr std::size_t kStreamIdleTailBytes = 64 * 1024;
constexpr qint64 kStreamRefreshMs = 50;
constexpr qint64 kStatusRefreshMs = 250;
// How often the window looks whether the sync of a finished receive log has ended.
constexpr int kSyncLookMs = 10;

const QString kLatin1Tip = QStringLiteral("A character outside Latin-1 was sent as \"?\"");
const QString kIntervalTip = QStringLiteral("Interval: accepted range 0.001 to 32.767 seconds");
const QString kStepTip = QStringLiteral("Increment Amount: a whole number");

QString Latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// One byte per character: a character outside Latin-1 becomes one '?', also one beyond the Basic
// Multilingual Plane, which QString holds as two UTF-16 units.
std::string Bytes(const QString& text) {
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
        bytes += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
    return bytes;
}

bool HasNonLatin1(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Names and messages of the record are the file system's bytes (core/form_state.h).
std::string FileSystemBytes(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

QString FileSystemText(std::string_view bytes) {
    return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
    }
}

QFont SansFont(int points) {
    QFont font;
    // Where the design's face is missing, the closest in width comes first: the narrow buttons
    // were laid out for it.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// Whether a view caption shows what the label was last given.
bool SameVisible(const std::string& text, const std::string& shown) {
    return std::string_view(text.data(), std::min(text.size(), kVisibleCaptionBytes)) == shown;
}

bool IsCtrlA(const QKeyEvent* key) {
    return key->key() == Qt::Key_A && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
}

}  // namespace

MainWindow::MainWindow(Form1& form, QWidget* parent) : QMainWindow(parent), form_(form) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Latin1(kWindowCaption));
    setWindowIcon(WindowIcon());
    setFont(SansFont(8));

    const double dpi = screen()->logicalDotsPerInch();
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(TwipsToPixels(kClientWidthTwips, dpi), TwipsToPixels(kClientHeightTwips, dpi));
    setCentralWidget(client);
    controls_ = BuildControls(client, dpi);
    DescribeForAssistiveTools(controls_);

    cmdSend_ = control("cmd_Send");
    cmdReceive_ = control("cmd_Receive");
    cmdClose_ = control("cmd_Close");
    txtStream_ = qobject_cast<QLineEdit*>(control("txt_Stream"));
    txtTime_ = qobject_cast<QLineEdit*>(control("txt_Time"));
    txtIncAmount_ = qobject_cast<QLineEdit*>(control("txt_Inc_Amount"));
    txtFileName_ = qobject_cast<QLineEdit*>(control("txtFileName"));
    chkTime_ = qobject_cast<QAbstractButton*>(control("chk_Time"));
    optStandard_ = qobject_cast<QAbstractButton*>(control("opt_Standard"));
    optSpace_ = qobject_cast<QAbstractButton*>(control("opt_incrementing_Space"));
    optZero_ = qobject_cast<QAbstractButton*>(control("opt_incrementing_Zero"));
    lblDataStream_ = qobject_cast<QLabel*>(control("lbl_Data_Stream"));
    lblCom_ = qobject_cast<QLabel*>(control("lbl_Com"));
    lblDetails_ = qobject_cast<QLabel*>(control("lbl_Details"));
    lblTime_ = qobject_cast<ClockLabel*>(control("lbl_Time"));
    lblAscii_ = qobject_cast<QLabel*>(control("lbl_ASCII_Stream"));
    lblDecimal_ = qobject_cast<QLabel*>(control("lbl_Decimal_Stream"));
    lblDataStream_->setFont(SansFont(kDataStreamFontPoints));
    // The clock's new text each second is all an idle receiving window draws: at its fixed size the
    // label asks for no layout, and as it fills its own background nothing under it is painted.
    lblTime_->setFixedSize(lblTime_->size());
    lblTime_->setAutoFillBackground(true);
    for (QWidget* w : controls_) {
        if (auto* button = qobject_cast<QAbstractButton*>(w);
            button != nullptr && !button->inherits("QPushButton")) {
            FitCaption(button, font());
        }
    }

    for (QLineEdit* edit : {txtStream_, txtTime_, txtIncAmount_, txtFileName_}) {
        edit->installEventFilter(this);
    }
    connect(txtStream_, &QLineEdit::textEdited, this, [this] {
        streamEdited_ = true;
        form_.wakeTimer();  // while receiving, the next tick puts the whole stream back at once
    });
    // The other inputs are copied into the record only after they changed, so that a tick at 1 ms
    // converts no text.
    for (QLineEdit* edit : {txtTime_, txtIncAmount_, txtFileName_}) {
        connect(edit, &QLineEdit::textChanged, this, [this] { inputsChanged_ = true; });
    }
    for (QAbstractButton* button : {chkTime_, optStandard_, optSpace_, optZero_}) {
        connect(button, &QAbstractButton::toggled, this, [this] { inputsChanged_ = true; });
    }

    menus_ = BuildMenus(menuBar(), MenuTree());
    bindMenus();
    buildLockTable();
    for (const BuiltMenu& built : menus_) {
        if (built.menu->objectName() == QLatin1String("Port_Menu")) {
            built.menu->setToolTipsVisible(true);  // a greyed port item tells why its probe failed
            portItems_ = built.items;
        }
    }

    statusBar()->setSizeGripEnabled(false);
    statusPort_ = new QLabel(this);
    statusPort_->setObjectName(QStringLiteral("status_Port"));
    statusPort_->setTextFormat(Qt::PlainText);
    statusPort_->setAccessibleDescription(QStringLiteral("The device behind the selected COM number"));
    statusBar()->addWidget(statusPort_, 1);
    statusSkipped_ = new QLabel(this);
    statusSkipped_->setObjectName(QStringLiteral("status_Skipped"));
    statusSkipped_->setTextFormat(Qt::PlainText);
    statusSkipped_->setAccessibleDescription(QStringLiteral("Streams skipped while the line was behind"));
    statusBar()->addPermanentWidget(statusSkipped_);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(true);
    // What a tick changed but the window shows at its own pace comes with a pass of its own, not
    // with the next tick, which a quiet run may not have for a second.
    refresh_ = new QTimer(this);
    refresh_->setObjectName(QStringLiteral("Refresh"));
    refresh_->setSingleShot(true);
    connect(refresh_, &QTimer::timeout, this, [this] { push(false); });
    connect(timer_, &QTimer::timeout, this, [this] { runHandler([this] { form_.Timer1_Timer(); }); });

    connect(qobject_cast<QAbstractButton*>(control("cmd_Send")), &QAbstractButton::clicked, this,
            [this] { runHandler([this] { form_.cmd_Send_Click(); }); });
    connect(qobject_cast<QAbstractButton*>(control("cmd_Receive")), &QAbstractButton::clicked, this,
            [this] { runHandler([this] { form_.cmd_Receive_Click(); }); });
    connect(qobject_cast<QAbstractButton*>(control("cmd_Close")), &QAbstractButton::clicked, this,
            [this] { runHandler([this] { form_.cmd_Close_Click(); }); });

    form_.setEventPass([this](const std::function<void()>& handler) { runHandler(handler); });
    form_.setTimerWake([this] { pushTimer(); });

    // The widgets start from the record's design values; then Load runs, before the first show.
    push(true);
    runHandler([this] { form_.Form_Load(); });

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    control("cmd_Send")->setFocus();
}

MainWindow::~MainWindow() {
    delete scaleWindow_.data();  // its run ends and the port comes back while this window is whole
    delete readerWindow_.data();
    form_.setEventPass({});
    form_.setTimerWake({});
    form_.Form_Unload();  // the port and the log are released even without a close event
}

void MainWindow::showCentred() {
    adjustSize();
    const QRect available = screen()->availableGeometry();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), available));
    show();
}

ScaleWindow* MainWindow::openScaleWindow() {
    if (scaleWindow_ == nullptr) {
        scaleWindow_ = new ScaleWindow(
            form_, [this](const std::function<void()>& handler) { runHandler(handler); }, {}, this);
    }
    scaleWindow_->show();
    scaleWindow_->raise();
    scaleWindow_->activateWindow();
    return scaleWindow_;
}

ReaderWindow* MainWindow::openReaderWindow() {
    if (readerWindow_ == nullptr) {
        readerWindow_ = new ReaderWindow(
            form_, [this](const std::function<void()>& handler) { runHandler(handler); }, {}, this);
    }
    readerWindow_->show();
    readerWindow_->raise();
    readerWindow_->activateWindow();
    return readerWindow_;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The scale and reader windows close first, which ends their runs and gives the port back.
    if (scaleWindow_ != nullptr) {
        scaleWindow_->close();
    }
    if (readerWindow_ != nullptr) {
        readerWindow_->close();
    }
    // An open box goes with the window: the window never refuses to close.
    const std::vector<QPointer<QMessageBox>> open = boxes_;
    for (const QPointer<QMessageBox>& box : open) {
        if (box) {
            box->close();
        }
    }
    if (!form_.unloaded()) {
        runHandler([this] { form_.Form_Unload(); });
        timer_->stop();
    }
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    // A new palette (the desktop's theme switched to dark) gets an invalid box tinted anew, once
    // the boxes have it too: the window hears of it before its children.
    if (event->type() == QEvent::PaletteChange && txtTime_ != nullptr) {
        QMetaObject::invokeMethod(
            this, [this] { pushValidity(true); }, Qt::QueuedConnection);
    }
    QMainWindow::changeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // While a box is open the window takes no input, as under a modal box; but it still takes the
    // window system's close, which a modal box would swallow.
    if (!boxes_.empty() && watched->isWidgetType() && IsInput(event->type()) &&
        static_cast<QWidget*>(watched)->window() == this) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // claimed here, so no shortcut of the window fires either
        }
        if (event->type() == QEvent::MouseButtonPress && boxes_.back()) {
            boxes_.back()->raise();
            boxes_.back()->activateWindow();
        }
        return true;
    }
    if (watched != txtStream_ && watched != txtTime_ && watched != txtIncAmount_ && watched != txtFileName_) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Ctrl+A belongs to the Custom menu item, as a menu accelerator does, even in a text box.
    if (event->type() == QEvent::ShortcutOverride && IsCtrlA(static_cast<QKeyEvent*>(event))) {
        event->ignore();  // not claimed by the text box: the shortcut map delivers it to the item
        return true;
    }
    if (event->type() == QEvent::KeyPress && IsCtrlA(static_cast<QKeyEvent*>(event))) {
        return true;  // reaches the box only while the item is disabled: then Ctrl+A does nothing
    }
    return QMainWindow::eventFilter(watched, event);
}

QWidget* MainWindow::control(const char* name) const {
    return controls_.value(QLatin1String(name));
}

template <class Handler>
void MainWindow::runHandler(Handler&& handler) {
    QWidget* focused = QApplication::focusWidget();
    copyIn();
    handler();
    push(false);
    keepFocus(focused);
    schedulePendingWork();
}

// Work the core left for between events (the views of a long run going into the log) gets one
// slice a turn of the event loop, so that the window answers meanwhile.
void MainWindow::schedulePendingWork() {
    if (!form_.hasPendingWork() || pendingWorkQueued_) {
        return;
    }
    pendingWorkQueued_ = true;
    // A copy slice on the next turn; the sync that ends the block goes on beside the event loop,
    // and is looked at now and then.
    QTimer::singleShot(form_.pendingWorkWaits() ? kSyncLookMs : 0, this, [this] {
        pendingWorkQueued_ = false;
        runHandler([this] { form_.doPendingWork(); });
    });
}

// A command that disables the button it was pressed with hands the focus to the one a user wants
// next, instead of letting it fall to the next control in the tab order ("Attach Time", which a
// second Space would then toggle in the middle of a run).
void MainWindow::keepFocus(QWidget* focused) {
    if (focused == nullptr || (focused != cmdSend_ && focused != cmdReceive_ && focused != cmdClose_) ||
        focused->isEnabled()) {
        return;
    }
    QWidget* next = focused == cmdClose_ ? cmdSend_ : cmdClose_;
    if (next->isEnabled()) {
        next->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::copyIn() {
    FormState& s = form_.state;
    if (inputsChanged_) {
        copyInInputs();
    }
    // The box may hold only the end of the text, so its text is taken only after the user edited
    // it, and then whole: the head the box did not hold is gone.
    if (streamEdited_) {
        const QString text = txtStream_->text();
        s.txt_Stream = Bytes(text);
        s.txt_Stream_head = 0;
        ++s.txt_Stream_edits;  // while receiving, the field follows the whole stream again
        txtStream_->setToolTip(HasNonLatin1(text) ? kLatin1Tip : QString());
        streamEdited_ = false;
    }
}

void MainWindow::copyInInputs() {
    FormState& s = form_.state;
    s.txt_Time = Bytes(txtTime_->text());
    s.txt_Inc_Amount = Bytes(txtIncAmount_->text());
    s.txtFileName = FileSystemBytes(txtFileName_->text());
    s.chk_Time = chkTime_->isChecked() ? 1 : 0;
    if (optSpace_->isChecked()) {
        s.weightOption = WeightMode::Spaces;
    } else if (optZero_->isChecked()) {
        s.weightOption = WeightMode::Zeros;
    } else {
        s.weightOption = WeightMode::Standard;
    }
    inputsChanged_ = false;
}

void MainWindow::push(bool all) {
    FormState& s = form_.state;
    if (all) {
        txtTime_->setText(Latin1(s.txt_Time));
        txtIncAmount_->setText(Latin1(s.txt_Inc_Amount));
        txtFileName_->setText(FileSystemText(s.txtFileName));
        chkTime_->setChecked(s.chk_Time == 1);
        optStandard_->setChecked(s.weightOption == WeightMode::Standard);
        optSpace_->setChecked(s.weightOption == WeightMode::Spaces);
        optZero_->setChecked(s.weightOption == WeightMode::Zeros);
    }
    pushCaption(lblDataStream_, s.lbl_Data_Stream, shown_.lbl_Data_Stream);
    if (s.lbl_Com != shown_.lbl_Com) {
        FitCaption(lblCom_, Latin1(s.lbl_Com), font());  // "Port 1 Not Available" in one line
    }
    pushCaption(lblCom_, s.lbl_Com, shown_.lbl_Com);
    pushCaption(lblDetails_, s.lbl_Details, shown_.lbl_Details);
    // While receiving the views change on every tick; a label is laid out and painted anew for each
    // text, so they are shown at the box's pace. Any other pass shows them as they are.
    if (all || !s.receiving() || !viewsSetClock_.isValid() || viewsSetClock_.elapsed() >= kStreamRefreshMs) {
        const bool decimal = pushViewCaption(lblDecimal_, s.lbl_Decimal_Stream, shown_.lbl_Decimal_Stream);
        if (pushViewCaption(lblAscii_, s.lbl_ASCII_Stream, shown_.lbl_ASCII_Stream) || decimal) {
            viewsSetClock_.start();
        }
    } else if (!SameVisible(s.lbl_Decimal_Stream, shown_.lbl_Decimal_Stream) ||
               !SameVisible(s.lbl_ASCII_Stream, shown_.lbl_ASCII_Stream)) {
        refreshWithin(kStreamRefreshMs - viewsSetClock_.elapsed());
    }
    pushStreamText(all);
    pushEnabled(all);
    pushTimer();
    pushValidity(all);
    pushStatus();
    shown_.receiving = s.receiving();

    if (!s.error.empty()) {
        errors_.push_back(FileSystemText(s.error));
        s.error.clear();
        if (!errorBoxOpen_) {
            errorBoxOpen_ = true;
            // Shown from the event loop, never from inside a handler or a tick.
            QMetaObject::invokeMethod(this, &MainWindow::showNextError, Qt::QueuedConnection);
        }
    }
    // Last: the clock paints at once, and with it whatever else this pass changed, after the next
    // tick was timed.
    if (s.lbl_Time != shown_.lbl_Time) {
        shown_.lbl_Time = s.lbl_Time;
        lblTime_->showText(Latin1(s.lbl_Time));
    }
}

void MainWindow::pushCaption(QLabel* label, const std::string& text, std::string& shown) {
    if (text != shown) {
        shown = text;
        label->setText(Latin1(text));
    }
}

void MainWindow::refreshWithin(qint64 ms) {
    if (!refresh_->isActive()) {
        refresh_->start(int(std::max<qint64>(ms, 0)));
    }
}

bool MainWindow::pushViewCaption(QLabel* label, const std::string& text, std::string& shown) {
    const std::string_view visible(text.data(), std::min(text.size(), kVisibleCaptionBytes));
    if (visible == shown) {
        return false;
    }
    shown.assign(visible);
    label->setText(Latin1(visible));
    return true;
}

void MainWindow::pushStreamText(bool all) {
    const FormState& s = form_.state;
    const bool changed = s.txt_Stream_revision != shown_.streamRevision;
    const bool runEnded = shown_.receiving && !s.receiving();
    if (!all && !changed && !runEnded) {
        return;
    }
    if (!all && s.receiving() && streamSetClock_.isValid() && streamSetClock_.elapsed() < kStreamRefreshMs) {
        refreshWithin(kStreamRefreshMs - streamSetClock_.elapsed());
        return;
    }
    const std::size_t limit = s.receiving() ? kStreamTailBytes : kStreamIdleTailBytes;
    std::string_view text(s.txt_Stream);
    const std::size_t cut = text.size() > limit ? text.size() - limit : 0;
    text.remove_prefix(cut);
    const std::size_t hidden = cut + s.txt_Stream_head;
    txtStream_->setText(Latin1(text));
    txtStream_->setToolTip(
        hidden == 0 ? QString()
                    : QStringLiteral("Shows the last %1 of %2 characters; an edit replaces the whole text "
                                     "with what the box shows")
                          .arg(text.size())
                          // while receiving the record's field holds only an end of stream
                          .arg(s.receiving() ? s.stream.size() : WeightFieldSize(s)));
    streamEdited_ = false;
    shown_.streamRevision = s.txt_Stream_revision;
    streamSetClock_.start();
}

void MainWindow::pushEnabled(bool all) {
    const FormState& s = form_.state;
    for (Lock& lock : locks_) {
        bool on = lock.flag == nullptr || s.enabled.*lock.flag;
        if (lock.port >= 0) {
            on = on && s.enabled.Port[std::size_t(lock.port)];
        }
        if (!all && on == lock.shown) {
            continue;
        }
        lock.shown = on;
        if (lock.widget != nullptr) {
            lock.widget->setEnabled(on);
        }
        if (lock.menu != nullptr) {
            lock.menu->menuAction()->setEnabled(on);
            lock.menu->setEnabled(on);
        }
        if (lock.action != nullptr) {
            lock.action->setEnabled(on);
        }
    }
}

// One shot for the next tick, at the moment the record gives. The toolkit's timer counts whole
// milliseconds: rounded up, so that a tick never comes before it is due.
void MainWindow::pushTimer() {
    const auto due = form_.state.Timer1_due;
    if (due == shown_.timerDue && (timer_->isActive() || due == kNoTick)) {
        return;
    }
    shown_.timerDue = due;
    if (due == kNoTick) {
        timer_->stop();
        return;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
    timer_->start(int(std::clamp<std::int64_t>(left.count(), 0, std::numeric_limits<int>::max())));
}

void MainWindow::pushValidity(bool all) {
    const FormState& s = form_.state;
    auto mark = [all](QLineEdit* edit, bool valid, bool& shown, const QString& tip) {
        if (!all && valid == shown) {
            return;
        }
        shown = valid;
        ShowValidity(edit, valid, tip);
    };
    mark(txtTime_, s.txt_Time_valid, shown_.timeValid, kIntervalTip);
    mark(txtIncAmount_, s.txt_Inc_Amount_valid, shown_.incValid, kStepTip);
}

void MainWindow::pushStatus() {
    const FormState& s = form_.state;
    // Built anew only when something it shows changed: the status is looked at on every tick.
    if (s.comPort != shown_.statusComPort || s.devicePath != shown_.statusDevice ||
        s.portProblem != shown_.portProblem) {
        shown_.statusComPort = s.comPort;
        shown_.statusDevice = s.devicePath;
        std::string port = "COM " + std::to_string(s.comPort) + ": " + s.devicePath;
        if (s.comPort >= 1 && s.comPort <= 4 && !s.portProblem[std::size_t(s.comPort - 1)].empty()) {
            port += " (not available: " + s.portProblem[std::size_t(s.comPort - 1)] + ")";
        }
        statusPort_->setText(FileSystemText(port));
        for (std::size_t n = 0; n < portItems_.size() && n < s.portProblem.size(); ++n) {
            if (s.portProblem[n] != shown_.portProblem[n]) {
                shown_.portProblem[n] = s.portProblem[n];
                portItems_[n]->setToolTip(s.portProblem[n].empty() ? QString()
                                                                   : QStringLiteral("Not available: ") +
                                                                         FileSystemText(s.portProblem[n]));
            }
        }
    }
    // A count that changes on every tick is shown at most four times a second: each new text is a
    // repaint of the status bar by the X server.
    const std::int64_t skipped = s.skippedStreams;
    const std::int64_t missed = s.missedStreams;
    const bool due = !statusClock_.isValid() || statusClock_.elapsed() >= kStatusRefreshMs || !s.sending();
    if ((skipped != shown_.skipped || missed != shown_.missed) && due) {
        statusClock_.start();
        shown_.skipped = skipped;
        shown_.missed = missed;
        QStringList parts;
        if (skipped > 0) {
            parts << QStringLiteral("%1 streams skipped (line slower than the interval)").arg(skipped);
        }
        if (missed > 0) {
            parts << QStringLiteral("%1 missed (the program was held up past their time)").arg(missed);
        }
        statusSkipped_->setText(parts.join(QStringLiteral("; ")));
    }
}

void MainWindow::showNextError() {
    if (errors_.empty()) {
        errorBoxOpen_ = false;
        return;
    }
    if (form_.unloaded()) {
        // The window has closed (a log block cut short on the way out): there is no window left to
        // show a box on, so the message goes where a program's last words go.
        for (const QString& message : errors_) {
            std::fprintf(stderr, "quelt: %s\n", message.toLocal8Bit().constData());
        }
        errors_.clear();
        errorBoxOpen_ = false;
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, Latin1(kWindowCaption), errors_.front(), QMessageBox::Ok, this);
    errors_.pop_front();
    box->setObjectName(QStringLiteral("ErrorBox"));
    connect(box, &QMessageBox::finished, this, &MainWindow::showNextError, Qt::QueuedConnection);
    openBox(box);
}

void MainWindow::showHelp(std::size_t index) {
    const HelpMessage& message = HelpMessages().at(index);
    auto* box = new QMessageBox(QMessageBox::NoIcon, Latin1(message.title), Latin1(DisplayText(message.body)),
                                QMessageBox::Ok, this);
    box->setObjectName(Latin1(message.itemName) + QStringLiteral("_Box"));
    openBox(box);
}

// Every box is shown without an event loop of its own, so ticks and serial events go on behind it
// and no handler ever runs inside another. The window refuses input while one is open (eventFilter)
// rather than through the toolkit's modality, which would also refuse the window system's close.
void MainWindow::openBox(QMessageBox* box) {
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (boxes_.empty()) {
        qApp->installEventFilter(this);
    }
    boxes_.emplace_back(box);
    connect(box, &QMessageBox::finished, this, [this, box] {
        boxes_.erase(std::remove_if(boxes_.begin(), boxes_.end(),
                                    [box](const QPointer<QMessageBox>& b) { return b.isNull() || b == box; }),
                     boxes_.end());
        if (boxes_.empty()) {
            qApp->removeEventFilter(this);
        }
    });
    box->show();
    box->raise();
    box->activateWindow();
}

void MainWindow::bindMenus() {
    const std::vector<MenuDesign> tree = MenuTree();
    for (std::size_t m = 0; m < tree.size(); ++m) {
        for (std::size_t i = 0; i < tree[m].items.size(); ++i) {
            const MenuItemDesign item = tree[m].items[i];
            QAction* action = menus_[m].items[i];
            switch (item.command) {
                case MenuCommand::Port:
                    connect(action, &QAction::triggered, this,
                            [this, item] { runHandler([this, item] { form_.Port_Click(item.number); }); });
                    break;
                case MenuCommand::LineSetting:
                    connect(action, &QAction::triggered, this, [this, item] {
                        runHandler([this, item] { form_.LineSetting_Click(item.field, item.value); });
                    });
                    break;
                case MenuCommand::Stream:
                    connect(action, &QAction::triggered, this,
                            [this, item] { runHandler([this, item] { form_.Stream_Click(item.number); }); });
                    break;
                case MenuCommand::Scale:
                    connect(action, &QAction::triggered, this, [this, item] {
                        if (item.number == 1) {
                            openReaderWindow();
                        } else {
                            openScaleWindow();
                        }
                    });
                    break;
                case MenuCommand::Help:
                    connect(action, &QAction::triggered, this,
                            [this, item] { showHelp(std::size_t(item.number)); });
                    break;
            }
        }
    }
}

// Every lock of the record paired with what it enables, once: the three buttons, the two boxes, the
// five setting menus with their items (a locked menu's items are disabled too, so no shortcut reaches
// them), the port items with their probe results. The Help menu has no lock.
void MainWindow::buildLockTable() {
    const std::pair<const char*, bool EnabledFlags::*> controls[] = {
        {"cmd_Send", &EnabledFlags::cmd_Send},       {"cmd_Receive", &EnabledFlags::cmd_Receive},
        {"cmd_Close", &EnabledFlags::cmd_Close},     {"txt_Time", &EnabledFlags::txt_Time},
        {"txtFileName", &EnabledFlags::txtFileName},
    };
    for (const auto& [name, flag] : controls) {
        locks_.push_back({.widget = control(name), .flag = flag});
    }
    const std::pair<const char*, bool EnabledFlags::*> menus[] = {
        {"Port_Menu", &EnabledFlags::Port_Menu},     {"Baud_Menu", &EnabledFlags::Baud_Menu},
        {"Parity_Menu", &EnabledFlags::Parity_Menu}, {"Databits_Menu", &EnabledFlags::Databits_Menu},
        {"Stream_Menu", &EnabledFlags::Stream_Menu},
    };
    for (const BuiltMenu& built : menus_) {
        const QString name = built.menu->objectName();
        const auto* match = std::find_if(std::begin(menus), std::end(menus),
                                         [&](const auto& m) { return name == QLatin1String(m.first); });
        if (match == std::end(menus)) {
            continue;
        }
        const bool isPortMenu = name == QLatin1String("Port_Menu");
        locks_.push_back({.menu = built.menu, .flag = match->second});
        for (std::size_t i = 0; i < built.items.size(); ++i) {
            locks_.push_back(
                {.action = built.items[i], .flag = match->second, .port = isPortMenu ? int(i) : -1});
        }
    }
}

}  // namespace quelt
