// What a screen reader learns, walked over every widget of the window through the toolkit's
// accessibility interfaces: every control has a name, no two the same; every label with a caption
// of its own is the buddy of the control it names, which the reader hears as that control's label;
// every label the logic fills says what it shows.

#include <QAccessible>
#include <QGroupBox>
#include <QStatusBar>
#include <map>
#include <set>

#include "ui/window_design.h"
#include "window_fixture.h"

namespace quelt::test {
namespace {

using AccessibilityTest = WindowTest;

QAccessibleInterface* Accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr) << object->objectName().toStdString();
    return iface;
}

QString Name(QObject* object) {
    QAccessibleInterface* iface = Accessible(object);
    return iface == nullptr ? QString() : iface->text(QAccessible::Name);
}

std::string DesignCaption(const QString& name) {
    for (const ControlDesign& design : kControls) {
        if (QString::fromLatin1(design.name.data(), qsizetype(design.name.size())) == name) {
            return std::string(design.caption);
        }
    }
    ADD_FAILURE() << "not in the design: " << name.toStdString();
    return {};
}

TEST_F(AccessibilityTest, EveryControlHasItsOwnName) {
    showActive();
    std::map<QString, QString> names;  // name -> control
    int controls = 0;
    for (QWidget* w : window_->centralWidget()->findChildren<QWidget*>()) {
        if (w->focusPolicy() == Qt::NoFocus && qobject_cast<QGroupBox*>(w) == nullptr) {
            continue;
        }
        ++controls;
        const QString name = Name(w);
        EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
        EXPECT_FALSE(name.contains('&')) << name.toStdString();
        const auto [seen, fresh] = names.emplace(name, w->objectName());
        EXPECT_TRUE(fresh) << name.toStdString() << " names " << seen->second.toStdString() << " and "
                           << w->objectName().toStdString();
    }
    // Four text boxes, three buttons, three option buttons, the check box and the frame.
    EXPECT_EQ(controls, 12);
    EXPECT_EQ(Name(widget("txt_Time")), "Interval");
    EXPECT_EQ(Name(widget("txt_Inc_Amount")), "Increment Amount");
    EXPECT_EQ(Name(widget("txtFileName")), "Log file name");
}

TEST_F(AccessibilityTest, EveryLabelNamesItsControlOrSaysWhatItShows) {
    showActive();
    const std::map<QString, QString> expectedBuddy = {
        {"Label1", "txt_Inc_Amount"},
        {"lbl_Interval", "txt_Time"},
        {"lbl_ASCII", "lbl_ASCII_Stream"},
        {"lbl_Decimal", "lbl_Decimal_Stream"},
    };
    std::set<QString> withBuddy;
    for (QLabel* label : window_->centralWidget()->findChildren<QLabel*>()) {
        const QString name = label->objectName();
        SCOPED_TRACE(name.toStdString());
        if (DesignCaption(name).empty()) {  // filled at run time
            EXPECT_EQ(label->buddy(), nullptr);
            EXPECT_FALSE(Accessible(label)->text(QAccessible::Description).isEmpty());
            continue;
        }
        ASSERT_NE(label->buddy(), nullptr) << "a caption of its own names a control";
        EXPECT_EQ(label->buddy()->objectName(), expectedBuddy.count(name) ? expectedBuddy.at(name) : "");
        withBuddy.insert(name);
        // The reader hears the label as the control's label.
        bool labelled = false;
        for (const auto& [other, relation] : Accessible(label->buddy())->relations(QAccessible::Label)) {
            labelled = labelled || other->object() == label;
        }
        EXPECT_TRUE(labelled);
    }
    EXPECT_EQ(withBuddy.size(), expectedBuddy.size());
    for (const char* status : {"status_Port", "status_Skipped"}) {
        EXPECT_FALSE(Accessible(widget(status))->text(QAccessible::Description).isEmpty()) << status;
    }
}

}  // namespace
}  // namespace quelt::test
