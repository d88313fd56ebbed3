#include "ui/window_builder.h"

#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <algorithm>
#include <limits>

#include "ui/clock_label.h"
#include "ui/wrapping_button.h"

namespace quelt {

namespace {

QString ToQString(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Menu captions are written in UTF-8 in the design table: the Scale item ends with an ellipsis,
// which Latin-1 has not. The other captions are ASCII, the same in either.
QString MenuText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QWidget* MakeControl(const ControlDesign& design, QWidget* parent) {
    const QString caption = ToQString(design.caption);
    switch (design.kind) {
        case ControlKind::TextBox: {
            auto* edit = new QLineEdit(parent);
            // A text box holds a whole received stream; the default limit of 32767 would cut it.
            edit->setMaxLength(std::numeric_limits<int>::max());
            if (design.centred) {
                edit->setAlignment(Qt::AlignCenter);
            }
            return edit;
        }
        case ControlKind::Frame:
            return new QGroupBox(caption, parent);
        case ControlKind::OptionButton:
            return new WrappingRadioButton(caption, parent);
        case ControlKind::CheckBox:
            return new WrappingCheckBox(caption, parent);
        case ControlKind::CommandButton: {
            auto* button = new QPushButton(caption, parent);
            button->setAutoDefault(false);
            return button;
        }
        case ControlKind::Label: {
            // The clock's text is new every second, when often nothing else in the window is: it
            // draws its digits from glyphs laid out once.
            auto* label = design.name == "lbl_Time" ? new ClockLabel(parent) : new QLabel(parent);
            // Captions are bytes from the line or the logic, never markup.
            label->setTextFormat(Qt::PlainText);
            // A caption wider than the label wraps at spaces; lines start at the top, and what
            // does not fit the design height is clipped by the label's fixed geometry.
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignTop | (design.centred ? Qt::AlignHCenter : Qt::AlignLeft));
            label->setText(caption);
            return label;
        }
    }
    return nullptr;
}

}  // namespace

QHash<QString, QWidget*> BuildControls(QWidget* client, double logicalDpi) {
    QHash<QString, QWidget*> widgets;
    auto px = [logicalDpi](int twips) { return TwipsToPixels(twips, logicalDpi); };
    for (const ControlDesign& design : kControls) {
        QWidget* parent = design.parent.empty() ? client : widgets.value(ToQString(design.parent));
        QWidget* widget = MakeControl(design, parent);
        widget->setObjectName(ToQString(design.name));
        widget->setGeometry(px(design.left), px(design.top), px(design.width), px(design.height));
        widgets.insert(widget->objectName(), widget);
    }

    // Focus moves in increasing tab index among the controls that can take it.
    std::vector<const ControlDesign*> order;
    for (const ControlDesign& design : kControls) {
        order.push_back(&design);
    }
    std::sort(order.begin(), order.end(),
              [](const ControlDesign* a, const ControlDesign* b) { return a->tabIndex < b->tabIndex; });
    QWidget* previous = nullptr;
    for (const ControlDesign* design : order) {
        QWidget* widget = widgets.value(ToQString(design->name));
        if (widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
    return widgets;
}

std::vector<BuiltMenu> BuildMenus(QMenuBar* bar, const std::vector<MenuDesign>& tree) {
    std::vector<BuiltMenu> menus;
    for (const MenuDesign& design : tree) {
        BuiltMenu built;
        built.menu = bar->addMenu(MenuText(design.caption));
        built.menu->setObjectName(ToQString(design.name));
        built.menu->menuAction()->setObjectName(ToQString(design.name));
        for (const MenuItemDesign& item : design.items) {
            QAction* action = built.menu->addAction(MenuText(item.caption));
            action->setObjectName(ToQString(item.name));
            action->setCheckable(false);
            if (!item.shortcut.empty()) {
                action->setShortcut(QKeySequence(ToQString(item.shortcut), QKeySequence::PortableText));
                action->setShortcutContext(Qt::WindowShortcut);
            }
            built.items.push_back(action);
        }
        menus.push_back(std::move(built));
    }
    return menus;
}

}  // namespace quelt
