#include "ui/scale_weight_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <cmath>

#include "encoding/number_text.h"
#include "ui/invalid_mark.h"

namespace quelt {

namespace {

// A sign, digits and a fraction, as the program reads every decimal number; the separator is a
// point by then.
const QRegularExpression kDecimal(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));

}  // namespace

ScaleWeightBox::ScaleWeightBox(QWidget* parent) : QDoubleSpinBox(parent) {
    // Every text the box gets is judged as it comes: typed, or shown for a new weight (the spin box
    // writes its weight with the editor's signals blocked).
    connect(lineEdit(), &QLineEdit::textChanged, this, &ScaleWeightBox::judge);
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] { judge(text()); });
}

void ScaleWeightBox::showWeight(double weight) {
    setValue(weight);
    judge(text());
}

void ScaleWeightBox::stepBy(int steps) {
    if (!read(text()).value) {
        lineEdit()->setText(prefix() + textFromValue(value()) + suffix());
    }
    QDoubleSpinBox::stepBy(steps);
    judge(text());
}

ScaleWeightBox::Read ScaleWeightBox::read(const QString& text) const {
    QString number = text;
    if (!suffix().isEmpty() && number.endsWith(suffix())) {
        number.chop(suffix().size());
    }
    if (!prefix().isEmpty() && number.startsWith(prefix())) {
        number.remove(0, prefix().size());
    }
    number = number.trimmed();
    const QLocale shown = locale();
    number.replace(shown.decimalPoint(), QStringLiteral("."));
    number.replace(shown.negativeSign(), QStringLiteral("-"));
    number.replace(shown.positiveSign(), QStringLiteral("+"));

    const int places = decimals();
    const double unit = std::pow(10.0, places);
    Read out;
    const QString example = shown.toString(12.34, 'f', places > 0 ? 2 : 0);
    if (!kDecimal.match(number).hasMatch()) {
        out.refusal = places > 0 ? QStringLiteral("Weight: a number with at most %1 decimals, such as %2")
                                       .arg(places)
                                       .arg(example)
                                 : QStringLiteral("Weight: a whole number, such as %1").arg(example);
        return out;
    }
    // Decimals the display does not have would be rounded away unseen.
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        QString fraction = number.mid(point + 1);
        while (fraction.endsWith(QLatin1Char('0'))) {
            fraction.chop(1);
        }
        if (fraction.size() > places) {
            out.refusal =
                places > 0
                    ? QStringLiteral(
                          "Weight: at most %1 decimals, as the display shows, "
                          "such as %2")
                          .arg(places)
                          .arg(example)
                    : QStringLiteral("Weight: a whole number, as the display shows, such as %1").arg(example);
            return out;
        }
    }
    const auto low = std::llround(minimum() * unit);
    const auto high = std::llround(maximum() * unit);
    const std::optional<std::int64_t> counts =
        RoundedNumberFromText(number.toLatin1().toStdString(), places, low, high);
    if (!counts) {
        out.refusal = QStringLiteral("Weight: accepted range %1 to %2%3")
                          .arg(textFromValue(minimum()), textFromValue(maximum()), suffix());
        return out;
    }
    out.value = double(*counts) / unit;
    return out;
}

QValidator::State ScaleWeightBox::validate(QString& text, int&) const {
    // Never Invalid: a key the box would drop changes the number without a word ("1e3" as 13).
    return read(text).value ? QValidator::Acceptable : QValidator::Intermediate;
}

double ScaleWeightBox::valueFromText(const QString& text) const {
    return read(text).value.value_or(value());
}

void ScaleWeightBox::fixup(QString&) const {
    // Nothing: the spin box's own takes a thousands separator out, making "1,5" fifteen.
}

void ScaleWeightBox::judge(const QString& text) {
    const QString refusal = read(text).refusal;
    if (refusal != refusal_) {
        refusal_ = refusal;
        showMark();
    }
}

void ScaleWeightBox::showMark() {
    marking_ = true;
    ShowValidity(this, refusal_.isEmpty(), refusal_);
    marking_ = false;
}

void ScaleWeightBox::keepRefused(const QString& typed) {
    if (!read(typed).value && lineEdit()->text() != typed) {
        lineEdit()->setText(typed);
    }
}

void ScaleWeightBox::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = lineEdit()->text();
    QDoubleSpinBox::keyPressEvent(event);
    if (enter) {
        keepRefused(typed);
    }
}

void ScaleWeightBox::focusOutEvent(QFocusEvent* event) {
    const QString typed = lineEdit()->text();
    QDoubleSpinBox::focusOutEvent(event);
    keepRefused(typed);
}

void ScaleWeightBox::changeEvent(QEvent* event) {
    QDoubleSpinBox::changeEvent(event);
    // A new palette (the desktop's theme switched to dark): a marked box is tinted anew from it,
    // once the toolkit has handed it on.
    if (event->type() == QEvent::PaletteChange && !marking_ && !refusal_.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!refusal_.isEmpty()) {
                    showMark();
                }
            },
            Qt::QueuedConnection);
    }
}

}  // namespace quelt
