// The window bound to the form over a real pseudo-terminal: the commands lock and unlock what the
// mode table says, the menus obey their enabled flags by mouse, access key and shortcut, the help
// boxes open in every mode while ticks go on, and received bytes show as plain text.

#include <QMenuBar>
#include <QStatusBar>
#include <map>

#include "encoding/formats.h"
#include "encoding/views.h"
#include "ui/help_texts.h"
#include "window_fixture.h"

namespace quelt::test {
namespace {

enum class Mode { Idle, Sending, Receiving };

class BindingTest : public WindowTest {
protected:
    // The lock table of the three modes, checked on the widgets and the menu bar.
    void expectLocks(Mode mode) {
        const bool idle = mode == Mode::Idle;
        SCOPED_TRACE(idle ? "Idle" : mode == Mode::Sending ? "Sending" : "Receiving");
        EXPECT_EQ(widget("cmd_Send")->isEnabled(), idle);
        EXPECT_EQ(widget("cmd_Receive")->isEnabled(), idle);
        EXPECT_EQ(widget("cmd_Close")->isEnabled(), !idle);
        EXPECT_EQ(widget("txt_Time")->isEnabled(), idle);
        EXPECT_EQ(widget("txtFileName")->isEnabled(), mode != Mode::Receiving);
        for (const char* m : {"Port_Menu", "Baud_Menu", "Parity_Menu", "Databits_Menu", "Stream_Menu"}) {
            EXPECT_EQ(menuAction(m)->isEnabled(), idle) << m;
        }
        // The items of a locked menu are off too, so no shortcut can reach them.
        for (const char* i : {"Port_1", "Baud_9600", "Parity_Odd", "Databits_7", "Stream_Custom"}) {
            EXPECT_EQ(action(i)->isEnabled(), idle) << i;
        }
        // Never locked.
        EXPECT_TRUE(menuAction("Help_Menu")->isEnabled());
        for (const char* name : {"txt_Stream", "txt_Inc_Amount", "chk_Time", "opt_Standard",
                                 "opt_incrementing_Space", "opt_incrementing_Zero"}) {
            EXPECT_TRUE(widget(name)->isEnabled()) << name;
        }
    }
};

TEST_F(BindingTest, CommandsLockAndUnlockAsTheModeTableSays) {
    showActive();
    expectLocks(Mode::Idle);
    EXPECT_FALSE(comm_->portOpen());

    click("cmd_Send");
    expectLocks(Mode::Sending);
    EXPECT_TRUE(comm_->portOpen());
    // The tick sends the Basic stream around the typed weight to the other end of COM 1.
    std::string received;
    EXPECT_TRUE(waitFor([&] {
        received += com1_.readAvailable();
        return received.find("123456") != std::string::npos;
    }));

    click("cmd_Close");
    expectLocks(Mode::Idle);
    EXPECT_FALSE(comm_->portOpen());

    click("cmd_Receive");
    expectLocks(Mode::Receiving);
    EXPECT_TRUE(comm_->portOpen());
    // Receiving ticks every millisecond.
    EXPECT_TRUE(waitFor([&] { return state().Timer1_Interval == 1; }));

    click("cmd_Close");
    expectLocks(Mode::Idle);
    EXPECT_FALSE(comm_->portOpen());
    EXPECT_TRUE(waitFor([&] { return state().Timer1_Interval == 500; }));
}

// After a long Idle interval a run does not wait for it to run out: Receive ticks at once, Send
// counts the interval typed since the last tick from its press.
TEST_F(BindingTest, RunsStartTheirTicksWhenTheyStart) {
    showActive();
    auto* timer = window_->findChild<QTimer*>("Timer1");
    type("txt_Time", "30");
    ASSERT_TRUE(waitFor([&] { return state().Timer1_Interval == 30000; }));

    click("cmd_Receive");
    ASSERT_TRUE(state().receiving());
    EXPECT_EQ(state().Timer1_Interval, 1);
    EXPECT_LE(timer->remainingTime(), 1);
    click("cmd_Close");
    ASSERT_TRUE(waitFor([&] { return state().Timer1_Interval == 30000; }));

    type("txt_Time", ".2");  // no tick reads it for up to 30 s
    click("cmd_Send");
    ASSERT_TRUE(state().sending());
    EXPECT_EQ(state().Timer1_Interval, 200);
    EXPECT_LE(timer->remainingTime(), 200);
    click("cmd_Close");
}

// With nothing arriving the ticks wait for the clock: each one that runs changes the clock label,
// and a byte brings the 1 ms pace back as it arrives, before the tick that shows it.
TEST_F(BindingTest, ReceivingWithNothingArrivingWaitsForTheLineAndKeepsTheClock) {
    showActive();
    auto* timer = window_->findChild<QTimer*>("Timer1");
    auto* clockLabel = widget<QLabel>("lbl_Time");
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    click("cmd_Receive");
    ASSERT_TRUE(state().receiving());
    ASSERT_TRUE(waitFor([&] { return state().Timer1_quiet; }));
    EXPECT_EQ(state().Timer1_Interval, 1);
    // From one change of the clock to the next, the one tick that changes it (a wake that found
    // the wall clock a hair behind may add one).
    const QString first = clockLabel->text();
    ASSERT_TRUE(waitFor([&] { return clockLabel->text() != first; }, 3000));
    const QString second = clockLabel->text();
    const int ticksAtSecond = ticks;
    ASSERT_TRUE(waitFor([&] { return clockLabel->text() != second; }, 3000));
    EXPECT_LE(ticks - ticksAtSecond, 2) << "ticks ran between two changes of the clock";

    // Written just after the clock turned: the byte shows before it turns again, so it was not the
    // next second's tick that showed it.
    const QString third = clockLabel->text();
    ASSERT_EQ(com1_.writeSome("Q"), 1u);
    ASSERT_TRUE(waitFor([&] { return widget<QLabel>("lbl_ASCII_Stream")->text() == "Q"; }, 3000));
    EXPECT_EQ(clockLabel->text(), third) << "the control's event did not end the wait";
    // The box is set at most every 50 ms while receiving, on a pace of its own: when the byte came
    // within 50 ms of the last setting, a pass of its own shows it a little later, not the next
    // second's tick.
    if (widget<QLineEdit>("txt_Stream")->text() != "Q") {
        EXPECT_TRUE(window_->findChild<QTimer*>("Refresh")->isActive());
    }
    EXPECT_TRUE(waitFor([&] { return widget<QLineEdit>("txt_Stream")->text() == "Q"; }, 1000));
    click("cmd_Close");
    EXPECT_LE(timer->remainingTime(), 1) << "the first tick after Close Port comes at the 1 ms pace";
}

// The clock's change of text once a second is all an idle receiving window does: it paints the
// clock label and nothing under or around it, and lays nothing out.
TEST_F(BindingTest, AChangeOfTheClockPaintsTheClockLabelAlone) {
    showActive();
    auto* clockLabel = widget<QLabel>("lbl_Time");
    QWidget* client = clockLabel->parentWidget();
    struct Counter : QObject {
        std::map<std::pair<QObject*, QEvent::Type>, int> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            ++seen[{watched, event->type()}];
            return false;
        }
    } counter;
    for (QObject* watched : {static_cast<QObject*>(clockLabel), static_cast<QObject*>(client),
                             static_cast<QObject*>(window_.get())}) {
        watched->installEventFilter(&counter);
    }
    click("cmd_Receive");
    ASSERT_TRUE(state().receiving());
    ASSERT_TRUE(waitFor([&] { return state().Timer1_quiet; }));
    const QString first = clockLabel->text();
    ASSERT_TRUE(waitFor([&] { return clockLabel->text() != first; }, 3000));
    // From here on only the clock changes: the next change, and its paint.
    QCoreApplication::processEvents();
    counter.seen.clear();
    const QString second = clockLabel->text();
    ASSERT_TRUE(waitFor([&] { return clockLabel->text() != second; }, 3000));
    ASSERT_TRUE(waitFor([&] { return counter.seen[{clockLabel, QEvent::Paint}] > 0; }, 1000));
    QCoreApplication::processEvents();
    EXPECT_EQ((counter.seen[{client, QEvent::Paint}]), 0) << "the area under the clock was painted";
    EXPECT_EQ((counter.seen[{window_.get(), QEvent::Paint}]), 0) << "the window under the clock was painted";
    EXPECT_EQ((counter.seen[{client, QEvent::LayoutRequest}]), 0)
        << "the clock's new text asked for a layout";
    EXPECT_EQ((counter.seen[{window_.get(), QEvent::LayoutRequest}]), 0);
    click("cmd_Close");
}

TEST_F(BindingTest, CtrlASelectsCustomInIdleOnlyEvenFromATextBox) {
    showActive();
    auto* stream = widget<QLineEdit>("txt_Stream");
    auto* format = widget<QLabel>("lbl_Data_Stream");

    click("cmd_Send");
    stream->setFocus();
    QTest::keyClick(stream, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(state().StreamFormat, 0);
    EXPECT_EQ(format->text(), "Basic");
    EXPECT_FALSE(stream->hasSelectedText()) << "Ctrl+A belongs to the menu item, also while it is locked";

    click("cmd_Close");
    for (const char* box : {"txt_Stream", "txt_Time", "txtFileName"}) {
        SCOPED_TRACE(box);
        state().StreamFormat = 0;
        auto* edit = widget<QLineEdit>(box);
        edit->setFocus();
        edit->deselect();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(state().StreamFormat, 99);
        EXPECT_EQ(format->text(), "Custom");
        EXPECT_FALSE(edit->hasSelectedText());
    }
}

TEST_F(BindingTest, DisabledItemsCannotBeChosenByAccessKey) {
    showActive();
    ASSERT_FALSE(action("Port_3")->isEnabled()) << "its device is missing, so its probe failed";
    auto* com = widget<QLabel>("lbl_Com");

    // Alt+O opens the Port menu; "3" names the greyed item and does nothing.
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_3);
    QTest::qWait(50);
    EXPECT_EQ(comm_->commPort(), 1);
    EXPECT_EQ(com->text(), "COM 1");
    if (QApplication::activePopupWidget() != nullptr) {
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    }
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }, 3000));

    // "2" chooses Com 2 and the status bar names its device.
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_2);
    EXPECT_TRUE(waitFor([&] { return com->text() == "COM 2"; }, 3000));
    EXPECT_EQ(comm_->commPort(), 2);
    EXPECT_EQ(widget<QLabel>("status_Port")->text(), QString::fromStdString("COM 2: " + com2_.path()));

    // While Sending the Port menu does not open at all.
    click("cmd_Send");
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::AltModifier);
    QTest::qWait(100);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    click("cmd_Close");
}

TEST_F(BindingTest, HelpBoxesOpenInEveryModeWhileTicksGoOn) {
    showActive();
    type("txt_Time", ".01");  // fast ticks, to see them go on behind the box
    int ticks = 0;
    QObject::connect(window_->findChild<QTimer*>("Timer1"), &QTimer::timeout, [&] { ++ticks; });

    for (Mode mode : {Mode::Idle, Mode::Sending, Mode::Receiving}) {
        if (mode == Mode::Sending)
            click("cmd_Send");
        if (mode == Mode::Receiving)
            click("cmd_Receive");
        for (const HelpMessage& help : HelpMessages()) {
            SCOPED_TRACE(std::string(help.itemName) + (mode == Mode::Idle      ? " Idle"
                                                       : mode == Mode::Sending ? " Sending"
                                                                               : " Receiving"));
            const std::int16_t format = state().StreamFormat;
            const bool sending = state().sending(), receiving = state().receiving();
            int ticksWhenOpen = -1;
            ModalCloser closer([&] { return ticksWhenOpen >= 0 && ticks >= ticksWhenOpen + 3; });
            closer.whileOpen = [&] {
                if (ticksWhenOpen < 0)
                    ticksWhenOpen = ticks;
            };
            action(std::string(help.itemName).c_str())->trigger();
            ASSERT_TRUE(waitFor([&] { return closer.seen().seen; }));
            const SeenBox& box = closer.seen();
            EXPECT_EQ(box.title, QLatin1String(help.title.data(), qsizetype(help.title.size())));
            EXPECT_EQ(box.text.toStdString(), DisplayText(help.body));
            EXPECT_EQ(box.icon, QMessageBox::NoIcon);
            EXPECT_EQ(box.buttons, 1);
            EXPECT_TRUE(box.okButton);
            // Nothing changed.
            EXPECT_EQ(state().StreamFormat, format);
            EXPECT_EQ(state().sending(), sending);
            EXPECT_EQ(state().receiving(), receiving);
        }
        if (mode != Mode::Idle)
            click("cmd_Close");
    }
}

TEST_F(BindingTest, ReceivedMarkupAndNulShowAsPlainText) {
    showActive();
    click("cmd_Receive");
    const std::string sent("<b>x</b>\0", 9);
    ASSERT_EQ(com1_.writeSome(sent), sent.size());
    ASSERT_TRUE(waitFor([&] { return state().stream == sent; }));

    auto* ascii = widget<QLabel>("lbl_ASCII_Stream");
    auto* decimal = widget<QLabel>("lbl_Decimal_Stream");
    auto* field = widget<QLineEdit>("txt_Stream");
    const QString asciiView = QString::fromLatin1(AsciiView(sent).c_str());
    EXPECT_TRUE(waitFor([&] { return ascii->text() == asciiView; }));
    EXPECT_EQ(asciiView, "<b>x</b><NUL> ");
    EXPECT_EQ(decimal->text(), QString::fromLatin1(DecimalView(sent).c_str()));
    EXPECT_EQ(ascii->textFormat(), Qt::PlainText);
    EXPECT_EQ(decimal->textFormat(), Qt::PlainText);
    const QString raw = QString::fromLatin1(sent.data(), qsizetype(sent.size()));
    EXPECT_TRUE(waitFor([&] { return field->text() == raw; }));

    click("cmd_Close");
    EXPECT_EQ(field->text(), raw);
    EXPECT_EQ(field->text().size(), 9);
}

TEST_F(BindingTest, TypedTextReachesTheRecordAsLatin1) {
    showActive();
    type("txt_Stream", QString::fromUtf8("\u00e9\u20ac1"));  // é is Latin-1, the euro sign is not
    click("cmd_Send");
    EXPECT_EQ(state().txt_Stream, "\xE9?1");
    EXPECT_TRUE(widget("txt_Stream")->toolTip().contains("Latin-1"));
    std::string received;
    EXPECT_TRUE(waitFor([&] {
        received += com1_.readAvailable();
        return received.find("\xE9?1") != std::string::npos;
    }));
    click("cmd_Close");

    type("txt_Stream", "42");
    click("cmd_Send");
    EXPECT_EQ(state().txt_Stream, "42");
    EXPECT_TRUE(widget("txt_Stream")->toolTip().isEmpty());
    click("cmd_Close");
}

TEST_F(BindingTest, BadIntervalAndStepTextsAreMarkedOnTheirFields) {
    showActive();
    auto* interval = widget<QLineEdit>("txt_Time");
    auto* step = widget<QLineEdit>("txt_Inc_Amount");
    const QColor normal = interval->palette().color(QPalette::Base);

    type("txt_Time", "abc");
    EXPECT_TRUE(waitFor([&] { return !interval->toolTip().isEmpty(); }));
    EXPECT_TRUE(interval->toolTip().contains("0.001 to 32.767 seconds"));
    EXPECT_NE(interval->palette().color(QPalette::Base), normal);
    // No message box for it.
    EXPECT_EQ(OpenBox(), nullptr);

    type("txt_Time", ".05");
    EXPECT_TRUE(waitFor([&] { return interval->toolTip().isEmpty(); }));
    EXPECT_EQ(interval->palette().color(QPalette::Base), normal);

    widget<QAbstractButton>("opt_incrementing_Zero")->click();
    type("txt_Inc_Amount", "1.5x");
    click("cmd_Send");
    EXPECT_TRUE(waitFor([&] { return !step->toolTip().isEmpty(); }));
    EXPECT_TRUE(step->toolTip().contains("whole number"));
    EXPECT_NE(step->palette().color(QPalette::Base), normal);
    click("cmd_Close");
}

TEST_F(BindingTest, CounterShowsInTheWeightField) {
    showActive();
    type("txt_Time", ".02");
    widget<QAbstractButton>("opt_incrementing_Zero")->click();
    type("txt_Inc_Amount", "5");
    click("cmd_Send");
    auto* field = widget<QLineEdit>("txt_Stream");
    EXPECT_TRUE(waitFor([&] { return field->text() == "000015"; }));
    click("cmd_Close");
    EXPECT_EQ(state().Inc_Weight, field->text().toInt());
}

TEST_F(BindingTest, PastedMebibyteCustomTextGoesOutWholeWhileTheWindowKeepsTicking) {
    showActive();
    action("Stream_Custom")->trigger();
    ASSERT_EQ(state().StreamFormat, 99);
    // A mebibyte of Custom text with names in it, pasted: insert() is what a paste does.
    std::string custom;
    while (custom.size() < (1u << 20)) {
        custom += "<STX>" + std::to_string(custom.size()) + "<CR><LF>";
    }
    auto* field = widget<QLineEdit>("txt_Stream");
    field->selectAll();
    field->insert(QString::fromLatin1(custom.data(), qsizetype(custom.size())));
    type("txt_Time", ".05");

    click("cmd_Send");
    ASSERT_TRUE(state().sending());
    EXPECT_EQ(state().txt_Stream, custom);
    const std::string expanded = ExpandNames(custom);
    std::string received;
    std::size_t ticks = 0;
    QObject::connect(window_->findChild<QTimer*>("Timer1"), &QTimer::timeout, [&] { ++ticks; });
    ASSERT_TRUE(waitFor(
        [&] {
            received += com1_.readAvailable();
            return received.size() >= expanded.size();
        },
        30000))
        << received.size() << " of " << expanded.size();
    // The first stream arrives whole and in order; a later one may be skipped while the line is
    // still busy, never cut.
    EXPECT_EQ(received.substr(0, expanded.size()), expanded);
    EXPECT_GT(ticks, 0u) << "the window kept ticking while the text went out";
    click("cmd_Close");
    EXPECT_FALSE(state().sending());
}

class MissingPortTest : public WindowTest {
protected:
    void SetUp() override {
        ComMap map;
        map.devices = {kMissingDevice, com2_.path(), kMissingDevice, kMissingDevice};
        open(map);
    }
};

TEST_F(MissingPortTest, OpenFailureShowsOneMessageBox) {
    showActive();
    EXPECT_FALSE(action("Port_1")->isEnabled());
    EXPECT_TRUE(action("Port_2")->isEnabled());
    // Why the probe failed shows before any Send: in the status bar and on the greyed item.
    EXPECT_EQ(widget<QLabel>("status_Port")->text(),
              QString("COM 1: ") + kMissingDevice + " (not available: No such file or directory)");
    EXPECT_TRUE(widget<QMenu>("Port_Menu")->toolTipsVisible());
    EXPECT_EQ(action("Port_1")->toolTip(), "Not available: No such file or directory");
    EXPECT_EQ(action("Port_3")->toolTip(), "Not available: No such file or directory");
    EXPECT_EQ(action("Port_2")->toolTip(), action("Port_2")->text().remove('&')) << "the item's own text";

    ModalCloser closer;
    click("cmd_Send");
    ASSERT_TRUE(waitFor([&] { return closer.seen().seen; }));
    EXPECT_EQ(closer.seen().title, "QUELT Data Software");
    EXPECT_TRUE(closer.seen().text.contains("COM 1")) << closer.seen().text.toStdString();
    EXPECT_TRUE(state().error.empty()) << "the window takes the message out of the record";
    QTest::qWait(100);
    EXPECT_EQ(OpenBox(), nullptr) << "one box per message";
}

}  // namespace
}  // namespace quelt::test
