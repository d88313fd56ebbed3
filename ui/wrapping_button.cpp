#include "ui/wrapping_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace quelt {

namespace {

// Draws the indicator through the style with an empty text, then the caption wrapped into the
// contents rectangle, vertically centred like the style's own label.
void PaintWrapped(QAbstractButton* button, QStyleOptionButton& option, QStyle::ControlElement element,
                  QStyle::SubElement contents) {
    QStylePainter painter(button);
    const QString text = option.text;
    option.text.clear();
    option.state &= ~QStyle::State_HasFocus;  // the focus frame goes around the text below
    painter.drawControl(element, option);

    QRect textRect = button->style()->subElementRect(contents, &option, button);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    painter.drawItemText(textRect, flags, option.palette, button->isEnabled(), text, QPalette::WindowText);
    if (button->hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(button);
        focus.rect = painter.fontMetrics().boundingRect(textRect, flags, text).intersected(button->rect());
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

}  // namespace

void WrappingRadioButton::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::CE_RadioButton, QStyle::SE_RadioButtonContents);
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::CE_CheckBox, QStyle::SE_CheckBoxContents);
}

}  // namespace quelt
