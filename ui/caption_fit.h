#pragma once
// Captions that must fit the design's boxes whatever face the machine has: the widget keeps its font
// when the caption fits, and otherwise takes the largest slightly smaller size of it that fits. The
// caption's text never changes.

#include <QFont>
#include <QRect>
#include <QString>

class QAbstractButton;
class QLabel;

namespace quelt {

// The largest size of `font`, down to about three quarters of it, at which `text` laid out with
// `flags` (alignment, Qt::TextWordWrap) lies inside `area`; the smallest tried when none fits.
QFont FittingFont(const QFont& font, const QString& text, const QRect& area, int flags);

// The area a wrapping option button or check box draws its caption into, and its layout flags.
QRect CaptionArea(const QAbstractButton* button);
inline constexpr int kButtonCaptionFlags =
    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;

// Fits the button's own caption, and the label's caption `text`, starting from `base`.
void FitCaption(QAbstractButton* button, const QFont& base);
void FitCaption(QLabel* label, const QString& text, const QFont& base);

}  // namespace quelt
