#include "ui/caption_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace quelt {

namespace {

bool Fits(const QFont& font, const QString& text, const QRect& area, int flags) {
    const QRect used = QFontMetrics(font).boundingRect(area, flags, text);
    return used.width() <= area.width() && used.height() <= area.height();
}

}  // namespace

QFont FittingFont(const QFont& font, const QString& text, const QRect& area, int flags) {
    if (Fits(font, text, area, flags)) {
        return font;
    }
    // Quarter points: a step small enough that the caption shrinks no more than it must.
    const double start = font.pointSizeF();
    QFont smaller = font;
    for (double size = start - 0.25; size >= start * 0.75; size -= 0.25) {
        smaller.setPointSizeF(size);
        if (Fits(smaller, text, area, flags)) {
            return smaller;
        }
    }
    return smaller;
}

QRect CaptionArea(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
    return button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
}

void FitCaption(QAbstractButton* button, const QFont& base) {
    button->setFont(base);
    button->setFont(FittingFont(base, button->text(), CaptionArea(button), kButtonCaptionFlags));
}

void FitCaption(QLabel* label, const QString& text, const QFont& base) {
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QFont font = FittingFont(base, text, label->contentsRect(), flags);
    if (font != label->font()) {
        label->setFont(font);
    }
}

}  // namespace quelt
