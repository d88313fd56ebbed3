#include "ui/elided_label.h"

#include <QFontMetrics>

namespace quelt {

QString ElideAtWord(const QFontMetrics& metrics, const QString& text, int width) {
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const QString ellipsis(QChar(0x2026));
    // The longest run of whole words that fits: the widths only grow with the length.
    qsizetype end = text.indexOf(QLatin1Char(' '));
    QString best;
    while (end > 0) {
        const QString candidate = text.left(end).trimmed() + ellipsis;
        if (metrics.horizontalAdvance(candidate) > width) {
            break;
        }
        best = candidate;
        end = text.indexOf(QLatin1Char(' '), end + 1);
    }
    return best.isEmpty() ? metrics.elidedText(text, Qt::ElideRight, width) : best;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Whatever the message, the label asks for no more width than the window gives it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setMessage(const QString& message) {
    message_ = message;
    setToolTip(message);
    fit();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ElidedLabel::fit() {
    const QString shown = ElideAtWord(fontMetrics(), message_, contentsRect().width());
    if (text() != shown) {
        setText(shown);
    }
}

}  // namespace quelt
