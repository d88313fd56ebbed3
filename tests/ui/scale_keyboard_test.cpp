// The scale window by keyboard and for a screen reader: Tab reaches every control, the access keys
// are each used once and reach what they name, and every control has a name of its own.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QGroupBox>
#include <QTabBar>
#include <map>
#include <set>

#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

using ScaleKeyboard = ScaleWindowTest;

// The controls that take the focus by Tab and can be seen now.
std::set<QWidget*> Focusable(QWidget* window) {
    std::set<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window) && w->isEnabled() &&
            w->focusProxy() == nullptr && qobject_cast<QAbstractScrollArea*>(w->parentWidget()) == nullptr) {
            out.insert(w);
        }
    }
    return out;
}

// Where Tab goes from the focus, all the way round.
std::vector<QWidget*> TabRound() {
    std::vector<QWidget*> seen;
    QWidget* first = QApplication::focusWidget();
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now == first || now == nullptr) {
            break;
        }
        seen.push_back(now);
    }
    seen.push_back(first);
    return seen;
}

QString Name(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface == nullptr ? QString() : iface->text(QAccessible::Name);
}

TEST_F(ScaleKeyboard, TabReachesEveryControlOnEachPage) {
    start();
    scale_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scale_.get()));
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        in<QTabWidget>("tab_Actions")->setCurrentIndex(page);
        in("cmd_Stop")->setFocus();
        const std::vector<QWidget*> round = TabRound();
        const std::set<QWidget*> reached(round.begin(), round.end());
        for (QWidget* w : Focusable(scale_.get())) {
            EXPECT_TRUE(reached.count(w))
                << w->objectName().toStdString() << " " << w->metaObject()->className();
        }
        EXPECT_TRUE(reached.count(in("sld_Weight")));
        EXPECT_TRUE(reached.count(in("lst_Traffic")));
    }
}

TEST_F(ScaleKeyboard, EachAccessKeyIsUsedOnceAndReachesWhatItNames) {
    scale_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scale_.get()));
    std::map<QChar, QString> keys;  // key -> what has it
    auto note = [&](const QString& text, const QString& owner) {
        const int amp = text.indexOf('&');
        if (amp < 0 || amp + 1 >= text.size()) {
            return;
        }
        const QChar key = text[amp + 1].toLower();
        const auto [seen, fresh] = keys.emplace(key, owner);
        EXPECT_TRUE(fresh) << "Alt+" << QString(key).toStdString() << ": " << seen->second.toStdString()
                           << " and " << owner.toStdString();
    };
    for (QLabel* label : scale_->findChildren<QLabel*>()) {
        note(label->text(), label->text());
    }
    for (QAbstractButton* button : scale_->findChildren<QAbstractButton*>()) {
        note(button->text(), button->objectName());
    }
    auto* tabs = in<QTabWidget>("tab_Actions");
    for (int i = 0; i < tabs->count(); ++i) {
        note(tabs->tabText(i), tabs->tabText(i));
    }
    EXPECT_GE(keys.size(), 20u);

    // A label's key takes the focus to its control.
    const std::map<char, const char*> buddies = {
        {'p', "cbo_Protocol"}, {'d', "cbo_Mode"},     {'r', "spn_Rate"},
        {'u', "cbo_Unit"},     {'e', "spn_Decimals"}, {'n', "cbo_Increment"},
        {'y', "spn_Capacity"}, {'w', "spn_Weight"},   {'l', "sld_Weight"},
    };
    for (const auto& [key, control] : buddies) {
        SCOPED_TRACE(control);
        QTest::keyClick(scale_.get(), key, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), in(control));
    }
    // A tab's key shows its page; Start and Stop run the scale.
    QTest::keyClick(scale_.get(), 't', Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QTest::keyClick(scale_.get(), 'f', Qt::AltModifier);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // A button's key clicks it as a press of the mouse does, a moment later.
    QTest::keyClick(scale_.get(), 'm', Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return in<QCheckBox>("chk_Motion")->isChecked(); }));
    QTest::keyClick(scale_.get(), 's', Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] {
        settle();
        return scale_->running();
    }));
    QTest::keyClick(scale_.get(), 'o', Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] {
        settle();
        return !scale_->running();
    }));
    // From Start, Space starts and Space again stops: the focus goes on to what is next.
    in("cmd_Start")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_TRUE(scale_->running());
    EXPECT_EQ(QApplication::focusWidget(), in("cmd_Stop"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_FALSE(scale_->running());
    EXPECT_EQ(QApplication::focusWidget(), in("cmd_Start"));
}

TEST_F(ScaleKeyboard, EveryControlHasANameOfItsOwnAndEveryLabelSaysWhatItNamesOrShows) {
    start();
    std::map<QString, QString> names;
    for (int page : {0, 1}) {
        in<QTabWidget>("tab_Actions")->setCurrentIndex(page);
        for (QWidget* w : Focusable(scale_.get())) {
            const QString name = Name(w);
            EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
            EXPECT_FALSE(name.contains('&')) << name.toStdString();
            const auto [seen, fresh] = names.emplace(name, w->objectName());
            EXPECT_TRUE(fresh || seen->second == w->objectName())
                << name.toStdString() << " names " << seen->second.toStdString() << " and "
                << w->objectName().toStdString();
        }
    }
    EXPECT_GE(names.size(), 25u);
    EXPECT_EQ(Name(in("spn_Weight")), "Weight");
    EXPECT_EQ(Name(in("sld_Weight")), "Weight slider");
    EXPECT_EQ(Name(in("spn_NoReply")), "Commands not answered");
    for (QLabel* label : scale_->findChildren<QLabel*>()) {
        if (label->buddy() != nullptr) {
            // Heard as its control's label (on this desktop a combo box is named by its item and
            // labelled by this relation).
            bool labelled = false;
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(label->buddy());
            ASSERT_NE(control, nullptr);
            for (const auto& [other, relation] : control->relations(QAccessible::Label)) {
                labelled = labelled || other->object() == label;
            }
            EXPECT_TRUE(labelled) << label->text().toStdString();
            continue;
        }
        const bool ownCaption = !label->objectName().isEmpty();
        if (ownCaption) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
            ASSERT_NE(iface, nullptr);
            EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty())
                << label->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace quelt::test
