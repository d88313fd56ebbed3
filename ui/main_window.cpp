#include "ui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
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
#include <string_view>

#include "ui/help_texts.h"
#include "ui/window_icon.h"

namespace quelt {

namespace {

// The view labels show a few hundred characters; this prefix always fills them, so the rest of a
// caption of megabytes never reaches the widget.
constexpr std::size_t kVisibleCaptionBytes = 1024;
// A text box holding megabytes takes seconds to lay out, so the box holds only the end of a long
// text (it shows the end after setText anyway): kStreamTailBytes while receiving, where the box is
// laid out anew up to twenty times a second (64 KiB cost about 10 ms a time, 4 KiB 1 ms, and the
// box shows less than a hundred characters), and kStreamIdleTailBytes otherwise. The record
// keeps the whole text; an edit in the box applies to the part it holds. While receiving the box is
// re-set at most every kStreamRefreshMs, and once more when the run ends.
constexpr std::size_t kStreamTailBytes = 512;
constexpr std::size_t kStreamIdleTailBytes = 64 * 1024;
constexpr qint64 kStreamRefreshMs = 50;
constexpr qint64 kStatusRefreshMs = 250;

const QString kLatin1Tip = QStringLiteral("A character outside Latin-1 was sent as \"?\"");
const QString kIntervalTip = QStringLiteral("Interval: accepted range 0.001 to 32.767 seconds");
const QString kStepTip = QStringLiteral("Increment Amount: a whole number");

QString Latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

std::string Bytes(const QString& text) {
    const QByteArray latin1 = text.toLatin1();  // characters outside Latin-1 become '?'
    return std::string(latin1.constData(), std::size_t(latin1.size()));
}

bool HasNonLatin1(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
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
    lblTime_ = qobject_cast<QLabel*>(control("lbl_Time"));
    lblAscii_ = qobject_cast<QLabel*>(control("lbl_ASCII_Stream"));
    lblDecimal_ = qobject_cast<QLabel*>(control("lbl_Decimal_Stream"));
    lblDataStream_->setFont(SansFont(kDataStreamFontPoints));

    for (QLineEdit* edit : {txtStream_, txtTime_, txtIncAmount_, txtFileName_}) {
        edit->installEventFilter(this);
    }
    connect(txtStream_, &QLineEdit::textEdited, this, [this] { streamEdited_ = true; });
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

    statusBar()->setSizeGripEnabled(false);
    statusPort_ = new QLabel(this);
    statusPort_->setObjectName(QStringLiteral("status_Port"));
    statusPort_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusPort_, 1);
    statusSkipped_ = new QLabel(this);
    statusSkipped_->setObjectName(QStringLiteral("status_Skipped"));
    statusSkipped_->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(statusSkipped_);

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { runHandler([this] { form_.Timer1_Timer(); }); });

    connect(qobject_cast<QAbstractButton*>(control("cmd_Send")), &QAbstractButton::clicked, this,
            [this] { runHandler([this] { form_.cmd_Send_Click(); }); });
    connect(qobject_cast<QAbstractButton*>(control("cmd_Receive")), &QAbstractButton::clicked, this,
            [this] { runHandler([this] { form_.cmd_Receive_Click(); }); });
    connect(qobject_cast<QAbstractButton*>(control("cmd_Close")), &QAbstractButton::clicked, this,
            [this] { runHandler([this] { form_.cmd_Close_Click(); }); });

    form_.setEventPass([this](const std::function<void()>& handler) { runHandler(handler); });

    // The widgets start from the record's design values; then Load runs, before the first show.
    push(true);
    runHandler([this] { form_.Form_Load(); });

    layout()->setSizeConstraint(QLayout::SetFixedSize);
    control("cmd_Send")->setFocus();
}

MainWindow::~MainWindow() {
    form_.setEventPass({});
    form_.Form_Unload();  // the port and the log are released even without a close event
}

void MainWindow::showCentred() {
    adjustSize();
    const QRect available = screen()->availableGeometry();
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), available));
    show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!form_.unloaded()) {
        runHandler([this] { form_.Form_Unload(); });
        timer_->stop();
    }
    event->accept();  // the window never refuses to close
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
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
    copyIn();
    handler();
    push(false);
}

void MainWindow::copyIn() {
    FormState& s = form_.state;
    if (inputsChanged_) {
        copyInInputs();
    }
    // While receiving the box may show only the end of the stream, so its text is taken only
    // after the user typed into it.
    if (streamEdited_) {
        const QString text = txtStream_->text();
        s.txt_Stream.resize(std::min(shown_.streamHiddenHead, s.txt_Stream.size()));
        s.txt_Stream += Bytes(text);
        shown_.streamHiddenHead = 0;
        ++s.txt_Stream_edits;  // while receiving, the field follows the whole stream again
        txtStream_->setToolTip(HasNonLatin1(text) ? kLatin1Tip : QString());
        streamEdited_ = false;
    }
}

void MainWindow::copyInInputs() {
    FormState& s = form_.state;
    s.txt_Time = Bytes(txtTime_->text());
    s.txt_Inc_Amount = Bytes(txtIncAmount_->text());
    s.txtFileName = Bytes(txtFileName_->text());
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
        txtFileName_->setText(Latin1(s.txtFileName));
        chkTime_->setChecked(s.chk_Time == 1);
        optStandard_->setChecked(s.weightOption == WeightMode::Standard);
        optSpace_->setChecked(s.weightOption == WeightMode::Spaces);
        optZero_->setChecked(s.weightOption == WeightMode::Zeros);
    }
    pushCaption(lblDataStream_, s.lbl_Data_Stream, shown_.lbl_Data_Stream);
    pushCaption(lblCom_, s.lbl_Com, shown_.lbl_Com);
    pushCaption(lblDetails_, s.lbl_Details, shown_.lbl_Details);
    pushCaption(lblTime_, s.lbl_Time, shown_.lbl_Time);
    // While receiving the views change on every tick; a label is laid out and painted anew for each
    // text, so they are shown at the box's pace. Any other pass shows them as they are.
    if (all || !s.receiving() || !viewsSetClock_.isValid() || viewsSetClock_.elapsed() >= kStreamRefreshMs) {
        const bool decimal = pushViewCaption(lblDecimal_, s.lbl_Decimal_Stream, shown_.lbl_Decimal_Stream);
        if (pushViewCaption(lblAscii_, s.lbl_ASCII_Stream, shown_.lbl_ASCII_Stream) || decimal) {
            viewsSetClock_.start();
        }
    }
    pushStreamText(all);
    pushEnabled(all);
    pushTimer();
    pushValidity(all);
    pushStatus();
    shown_.receiving = s.receiving();

    if (!s.error.empty()) {
        errors_.push_back(Latin1(s.error));
        s.error.clear();
        if (!errorBoxOpen_) {
            errorBoxOpen_ = true;
            // Shown from the event loop, never from inside a handler or a tick.
            QMetaObject::invokeMethod(this, &MainWindow::showNextError, Qt::QueuedConnection);
        }
    }
}

void MainWindow::pushCaption(QLabel* label, const std::string& text, std::string& shown) {
    if (text != shown) {
        shown = text;
        label->setText(Latin1(text));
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
        return;  // a later tick shows it
    }
    const std::size_t limit = s.receiving() ? kStreamTailBytes : kStreamIdleTailBytes;
    std::string_view text(s.txt_Stream);
    const std::size_t hidden = text.size() > limit ? text.size() - limit : 0;
    text.remove_prefix(hidden);
    txtStream_->setText(Latin1(text));
    txtStream_->setToolTip(hidden == 0
                               ? QString()
                               : QStringLiteral("Shows the last %1 of %2 characters; the whole text is kept")
                                     .arg(text.size())
                                     // while receiving the record's field holds only an end of stream
                                     .arg(s.receiving() ? s.stream.size() : s.txt_Stream.size()));
    streamEdited_ = false;
    shown_.streamRevision = s.txt_Stream_revision;
    shown_.streamHiddenHead = hidden;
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

void MainWindow::pushTimer() {
    const int interval = form_.state.Timer1_Interval;
    if (interval == shown_.interval) {
        return;
    }
    shown_.interval = interval;
    if (interval <= 0) {
        timer_->stop();
        return;
    }
    timer_->setInterval(interval);
    if (!timer_->isActive()) {
        timer_->start();
    }
}

void MainWindow::pushValidity(bool all) {
    const FormState& s = form_.state;
    auto mark = [all](QLineEdit* edit, bool valid, bool& shown, const QString& tip) {
        if (!all && valid == shown) {
            return;
        }
        shown = valid;
        if (valid) {
            edit->setPalette(QPalette());
            edit->setToolTip(QString());
        } else {
            QPalette red = edit->palette();
            red.setColor(QPalette::Base, QColor(255, 190, 190));
            edit->setPalette(red);
            edit->setToolTip(tip);
        }
    };
    mark(txtTime_, s.txt_Time_valid, shown_.timeValid, kIntervalTip);
    mark(txtIncAmount_, s.txt_Inc_Amount_valid, shown_.incValid, kStepTip);
}

void MainWindow::pushStatus() {
    const FormState& s = form_.state;
    if (s.comPort != shown_.statusComPort || s.devicePath != shown_.statusDevice) {
        shown_.statusComPort = s.comPort;
        shown_.statusDevice = s.devicePath;
        statusPort_->setText(Latin1("COM " + std::to_string(s.comPort) + ": " + s.devicePath));
    }
    // A count that changes on every tick is shown at most four times a second: each new text is a
    // repaint of the status bar by the X server.
    const std::int64_t skipped = s.skippedStreams;
    const bool due = !statusClock_.isValid() || statusClock_.elapsed() >= kStatusRefreshMs || !s.sending();
    if (skipped != shown_.skipped && due) {
        statusClock_.start();
        shown_.skipped = skipped;
        statusSkipped_->setText(
            skipped > 0 ? QStringLiteral("%1 streams skipped (line slower than the interval)").arg(skipped)
                        : QString());
    }
}

void MainWindow::showNextError() {
    if (errors_.empty()) {
        errorBoxOpen_ = false;
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Warning, Latin1(kWindowCaption), errors_.front(), QMessageBox::Ok, this);
    errors_.pop_front();
    box->setObjectName(QStringLiteral("ErrorBox"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, &MainWindow::showNextError, Qt::QueuedConnection);
    box->open();  // does not block: ticks go on, and no handler runs inside another
}

void MainWindow::showHelp(std::size_t index) {
    const HelpMessage& message = HelpMessages().at(index);
    QMessageBox box(QMessageBox::NoIcon, Latin1(message.title), Latin1(DisplayText(message.body)),
                    QMessageBox::Ok, this);
    box.setObjectName(Latin1(message.itemName) + QStringLiteral("_Box"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::WindowModal);
    // The box's own event loop keeps delivering ticks and serial events meanwhile; this handler
    // does nothing before or after it, so they cannot interleave with it.
    box.exec();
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
