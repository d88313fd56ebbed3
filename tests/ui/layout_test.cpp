// The window as designed: every control's kind, name, caption, place and size as the design table
// gives them, the menu bar, the window itself, and the keyboard focus order.

#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>

#include "ui/window_design.h"
#include "window_fixture.h"

namespace quelt::test {
namespace {

bool IsKind(QWidget* w, ControlKind kind) {
    switch (kind) {
        case ControlKind::TextBox:
            return qobject_cast<QLineEdit*>(w) != nullptr;
        case ControlKind::Frame:
            return qobject_cast<QGroupBox*>(w) != nullptr;
        case ControlKind::OptionButton:
            return qobject_cast<QRadioButton*>(w) != nullptr;
        case ControlKind::Label:
            return qobject_cast<QLabel*>(w) != nullptr;
        case ControlKind::CheckBox:
            return qobject_cast<QCheckBox*>(w) != nullptr;
        case ControlKind::CommandButton:
            return qobject_cast<QPushButton*>(w) != nullptr;
    }
    return false;
}

QString CaptionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

QString Name(std::string_view name) {
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

using LayoutTest = WindowTest;

// The built window against the one design table: every control's kind, parent, caption, place and
// size; then what must hold whatever the table says.
TEST_F(LayoutTest, EveryControlHasItsKindCaptionPlaceAndSize) {
    const double dpi = window_->screen()->logicalDotsPerInch();
    std::printf("offscreen logical dpi: %.1f\n", dpi);
    auto px = [dpi](int twips) { return TwipsToPixels(twips, dpi); };
    QWidget* client = widget("ClientArea");
    ASSERT_EQ(client->size(), QSize(px(kClientWidthTwips), px(kClientHeightTwips)));
    ASSERT_EQ(window_->centralWidget(), client);
    // At 96 dpi a twip is 1/15 pixel: the client area is 546 by 318 pixels.
    EXPECT_EQ(TwipsToPixels(kClientWidthTwips, 96.0), 546);
    EXPECT_EQ(TwipsToPixels(kClientHeightTwips, 96.0), 318);

    for (const ControlDesign& d : kControls) {
        SCOPED_TRACE(std::string(d.name));
        QWidget* w = widget(std::string(d.name).c_str());
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(IsKind(w, d.kind));
        EXPECT_EQ(w->parentWidget()->objectName(), d.parent.empty() ? QString("ClientArea") : Name(d.parent));
        EXPECT_EQ(w->geometry(), QRect(px(d.left), px(d.top), px(d.width), px(d.height)));
        // Inside its parent, and so inside the client area.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry()));
        EXPECT_TRUE(client->rect().contains(QRect(w->mapTo(client, QPoint(0, 0)), w->size())));
        if (!d.caption.empty()) {
            EXPECT_EQ(CaptionOf(w), Name(d.caption));
        }
        const Qt::Alignment horizontal = d.centred ? Qt::AlignHCenter : Qt::AlignLeft;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->alignment() & Qt::AlignVertical_Mask, Qt::AlignTop);
            EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, horizontal);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, horizontal);
            EXPECT_GT(edit->maxLength(), 1 << 30);
        }
    }
    // Nothing else sits in the client area or the frame.
    EXPECT_EQ(client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 17);
    EXPECT_EQ(widget("Frame1")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 5);
}

// No two controls of one parent cover each other. The design lets "Increment Amount" reach one
// pixel into the step box below it; its text is top-aligned, so no pixel of either is hidden.
TEST_F(LayoutTest, SiblingControlsDoNotOverlap) {
    for (QWidget* parent : {widget("ClientArea"), widget("Frame1")}) {
        const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i < children.size(); ++i) {
            for (qsizetype j = i + 1; j < children.size(); ++j) {
                const QRect overlap = children[i]->geometry().intersected(children[j]->geometry());
                SCOPED_TRACE((children[i]->objectName() + " / " + children[j]->objectName()).toStdString());
                EXPECT_TRUE(overlap.isEmpty() || std::min(overlap.width(), overlap.height()) <= 1);
            }
        }
    }
}

TEST_F(LayoutTest, InputControlsStartWithTheirDesignValues) {
    EXPECT_EQ(widget<QLineEdit>("txt_Time")->text(), ".5");
    EXPECT_EQ(widget<QLineEdit>("txt_Stream")->text(), "123456");
    EXPECT_EQ(widget<QLineEdit>("txt_Inc_Amount")->text(), "1");
    EXPECT_EQ(widget<QLineEdit>("txtFileName")->text(), "logfile.txt");
    EXPECT_FALSE(widget<QAbstractButton>("chk_Time")->isChecked());
    EXPECT_TRUE(widget<QAbstractButton>("opt_Standard")->isChecked());
    EXPECT_FALSE(widget<QAbstractButton>("opt_incrementing_Space")->isChecked());
    EXPECT_FALSE(widget<QAbstractButton>("opt_incrementing_Zero")->isChecked());
    // Start-up ran before the first show; the tick-filled labels wait for the first tick.
    EXPECT_FALSE(window_->isVisible());
    EXPECT_EQ(widget<QLabel>("lbl_Data_Stream")->text(), "Basic");
    EXPECT_EQ(widget<QLabel>("lbl_Com")->text(), "COM 1");
    EXPECT_EQ(widget<QLabel>("lbl_Details")->text(), "");
    EXPECT_EQ(widget<QLabel>("lbl_Time")->text(), "");
    auto* timer = window_->findChild<QTimer*>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // The timer is armed for the time left until the tick is due, which a busy machine has
    // already shortened by a few milliseconds: the interval itself is the record's.
    EXPECT_EQ(state().Timer1_Interval, 500);
    EXPECT_GT(timer->interval(), 0);
    EXPECT_LE(timer->interval(), 500);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
}

TEST_F(LayoutTest, WindowHasItsCaptionIconFontsAndFixedSize) {
    EXPECT_EQ(window_->objectName(), "Form1");
    EXPECT_EQ(window_->windowTitle(), "QUELT Data Software");
    const QIcon icon = window_->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(n, n))) << n;
    }
    // The small icon as designed: 16 by 16 pixels in 16 colours.
    const QImage small = icon.pixmap(QSize(16, 16)).toImage();
    EXPECT_EQ(small.size(), QSize(16, 16));
    QSet<QRgb> colours;
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            colours.insert(small.pixel(x, y));
        }
    }
    EXPECT_LE(colours.size(), 16);

    const QFont f = widget("lbl_Data_Stream")->font();
    EXPECT_EQ(f.families().value(0), "MS Sans Serif");
    EXPECT_EQ(f.pointSize(), 18);
    EXPECT_FALSE(f.bold() || f.italic() || f.underline() || f.strikeOut());
    EXPECT_NE(widget("lbl_Com")->font().pointSize(), 18);

    showActive();
    // Fixed size: menu bar, the client area, the status bar.
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
    EXPECT_EQ(window_->menuBar()->geometry().bottom() + 1, window_->centralWidget()->geometry().top());
    EXPECT_EQ(window_->centralWidget()->geometry().bottom() + 1, window_->statusBar()->geometry().top());
    // Centred on the screen.
    const QRect screen = window_->screen()->availableGeometry();
    EXPECT_LE(std::abs(window_->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window_->geometry().center().y() - screen.center().y()), 1);
}

struct ExpectedMenu {
    const char* name;
    const char* caption;
    std::vector<std::pair<const char*, const char*>> items;
};

TEST_F(LayoutTest, MenuBarHasTheMenusAndItemsInOrder) {
    const std::vector<ExpectedMenu> expected{
        {"Port_Menu",
         "P&ort",
         {{"Port_1", "Com &1"}, {"Port_2", "Com &2"}, {"Port_3", "Com &3"}, {"Port_4", "Com &4"}}},
        {"Baud_Menu",
         "&Baud Rate",
         {{"Baud_300", "&300"},
          {"Baud_600", "&600"},
          {"Baud_1200", "&1200"},
          {"Baud_2400", "&2400"},
          {"Baud_4800", "&4800"},
          {"Baud_9600", "&9600"},
          {"Baud_19200", "1&9200"}}},
        {"Parity_Menu",
         "&Parity",
         {{"Parity_None", "&None"}, {"Parity_Even", "&Even"}, {"Parity_Odd", "&Odd"}}},
        {"Databits_Menu", "&Databits", {{"Databits_7", "&7 Databits"}, {"Databits_8", "&8 Databits"}}},
        {"Stream_Menu",
         "&Stream",
         {{"Stream_Basic", "&Basic"},
          {"Stream_Toledo", "&Toledo"},
          {"Stream_SMA", "&SMA"},
          {"Stream_IQ355", "&IQ 355"},
          {"Stream_Cardinal738", "&Cardinal 738"},
          {"Stream_SB200", "SB &200"},
          {"Stream_SB400", "SB &400"},
          {"Stream_Custom", "C&ustom"}}},
        {"Scale_Menu",
         "S&cale",
         {{"Scale_Answer", "&Answer as a Scale\u2026"}, {"Scale_Read", "&Read a Scale\u2026"}}},
        {"Help_Menu",
         "&Help",
         {{"Help_Custom", "&Custom"},
          {"Help_Receiving", "&Receiving"},
          {"Help_Sending", "&Sending"},
          {"Help_Interval", "&Interval"}}},
    };
    const QList<QAction*> bar = window_->menuBar()->actions();
    ASSERT_EQ(bar.size(), qsizetype(expected.size()));
    for (std::size_t m = 0; m < expected.size(); ++m) {
        SCOPED_TRACE(expected[m].name);
        QMenu* menu = bar[qsizetype(m)]->menu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), expected[m].name);
        EXPECT_EQ(menu->title(), expected[m].caption);
        const QList<QAction*> items = menu->actions();
        ASSERT_EQ(items.size(), qsizetype(expected[m].items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            QAction* a = items[qsizetype(i)];
            SCOPED_TRACE(expected[m].items[i].first);
            EXPECT_EQ(a->objectName(), expected[m].items[i].first);
            EXPECT_EQ(a->text(), expected[m].items[i].second);
            EXPECT_FALSE(a->isSeparator());
            EXPECT_FALSE(a->isCheckable());
            EXPECT_EQ(a->menu(), nullptr);
            EXPECT_TRUE(a->isVisible());
            const QKeySequence shortcut =
                a->objectName() == "Stream_Custom"  ? QKeySequence(Qt::CTRL | Qt::Key_A)
                : a->objectName() == "Scale_Answer" ? QKeySequence(Qt::CTRL | Qt::Key_K)
                : a->objectName() == "Scale_Read"   ? QKeySequence(Qt::CTRL | Qt::Key_R)
                                                    : QKeySequence();
            EXPECT_EQ(a->shortcut(), shortcut);
        }
    }
}

TEST_F(LayoutTest, FocusStartsOnSendAndTabFollowsTheTabIndex) {
    showActive();
    EXPECT_EQ(QApplication::focusWidget(), widget("cmd_Send"));
    // Close Port is disabled in Idle and skipped; of the option buttons only the selected one.
    const QStringList expected{"cmd_Receive",  "txt_Time",       "chk_Time",    "txt_Stream",
                               "opt_Standard", "txt_Inc_Amount", "txtFileName", "cmd_Send"};
    QStringList seen;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString("(none)"));
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quelt::test
