#include "ui/number_box.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "encoding/number_text.h"
#include "ui/invalid_mark.h"

namespace quelt {

namespace {

// A sign, digits and a fraction, as the program reads every decimal number; the separator is a
// point by then.
const QRegularExpression kDecimal(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
// Where the locale groups thousands with a point, "1.000" is a thousand to its user: a point before
// three digits is read neither way.
const QRegularExpression kPointGroup(QStringLiteral("[0-9]\\.[0-9]{3}(?![0-9])"));

QString Decimals(int places) {
    return places == 1 ? QStringLiteral("1 decimal") : QStringLiteral("%1 decimals").arg(places);
}

// A number the box takes, to show the form: 12.34 with the decimals the box has (two at most), or
// the nearest end of the range where that is outside it.
QString Example(const NumberRules& rules) {
    const int places = rules.whole ? 0 : std::min(rules.places, 2);
    const double example = std::clamp(12.34, rules.minimum, rules.maximum);
    return rules.locale.toString(example, 'f', places);
}

QString NoNumber(const NumberRules& rules) {
    if (rules.whole || rules.places == 0) {
        return QStringLiteral("%1: a whole number, such as %2").arg(rules.subject, Example(rules));
    }
    return QStringLiteral("%1: a number with at most %2, such as %3")
        .arg(rules.subject, Decimals(rules.places), Example(rules));
}

QString TooManyDecimals(const NumberRules& rules) {
    if (rules.whole) {
        return NoNumber(rules);
    }
    const QString reason =
        rules.placesReason.isEmpty() ? QString() : QStringLiteral(", ") + rules.placesReason;
    const QString most = rules.places == 0 ? QStringLiteral("a whole number")
                                           : QStringLiteral("at most ") + Decimals(rules.places);
    return QStringLiteral("%1: %2%3, such as %4").arg(rules.subject, most, reason, Example(rules));
}

}  // namespace

NumberRead ReadNumber(const QString& text, const NumberRules& rules) {
    QString number = text;
    if (!rules.suffix.isEmpty() && number.endsWith(rules.suffix)) {
        number.chop(rules.suffix.size());
    }
    if (!rules.prefix.isEmpty() && number.startsWith(rules.prefix)) {
        number.remove(0, rules.prefix.size());
    }
    number = number.trimmed();
    NumberRead out;
    if (rules.locale.groupSeparator() == QStringLiteral(".") && kPointGroup.match(number).hasMatch()) {
        out.refusal = NoNumber(rules);
        return out;
    }
    number.replace(rules.locale.decimalPoint(), QStringLiteral("."));
    number.replace(rules.locale.negativeSign(), QStringLiteral("-"));
    number.replace(rules.locale.positiveSign(), QStringLiteral("+"));

    if (!kDecimal.match(number).hasMatch()) {
        out.refusal = NoNumber(rules);
        return out;
    }
    // Decimals the box does not have would be rounded away unseen.
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    if (point >= 0) {
        QString fraction = number.mid(point + 1);
        while (fraction.endsWith(QLatin1Char('0'))) {
            fraction.chop(1);
        }
        if (fraction.size() > rules.places) {
            out.refusal = TooManyDecimals(rules);
            return out;
        }
    }
    const double unit = std::pow(10.0, rules.places);
    out.counts =
        RoundedNumberFromText(number.toLatin1().toStdString(), rules.places,
                              std::llround(rules.minimum * unit), std::llround(rules.maximum * unit));
    if (!out.counts) {
        out.refusal = QStringLiteral("%1: accepted range %2 to %3%4")
                          .arg(rules.subject, rules.minimumText, rules.maximumText, rules.suffix);
    }
    return out;
}

template <class Spin>
NumberBox<Spin>::NumberBox(QString subject, QString placesReason, QWidget* parent)
    : Spin(parent), subject_(std::move(subject)), placesReason_(std::move(placesReason)) {
    // A typed number counts once it is entered: on the way to "150" the box would hold 1 and 15,
    // and on the way to a refused "1,5" it would be left at 1.
    this->setKeyboardTracking(false);
    // Every text the box gets is judged as it comes: typed, or shown for a new value (the spin box
    // writes its value with the editor's signals blocked).
    QObject::connect(this->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) { judge(t); });
    QObject::connect(this, &Spin::valueChanged, this, [this] { judge(this->text()); });
}

template <class Spin>
void NumberBox<Spin>::showValue(Value value) {
    this->setValue(value);
    judge(this->text());
}

template <class Spin>
void NumberBox<Spin>::stepBy(int steps) {
    if (!read(this->text()).value) {
        this->lineEdit()->setText(this->prefix() + this->textFromValue(this->value()) + this->suffix());
    }
    Spin::stepBy(steps);
    judge(this->text());
}

template <class Spin>
typename NumberBox<Spin>::Read NumberBox<Spin>::read(const QString& text) const {
    NumberRules rules;
    rules.subject = subject_;
    rules.placesReason = placesReason_;
    if constexpr (std::is_same_v<Spin, QDoubleSpinBox>) {
        rules.places = this->decimals();
    } else {
        rules.whole = true;
    }
    rules.minimum = double(this->minimum());
    rules.maximum = double(this->maximum());
    rules.minimumText = this->textFromValue(this->minimum());
    rules.maximumText = this->textFromValue(this->maximum());
    rules.prefix = this->prefix();
    rules.suffix = this->suffix();
    rules.locale = this->locale();
    const NumberRead got = ReadNumber(text, rules);
    Read out;
    out.refusal = got.refusal;
    if (got.counts) {
        if constexpr (std::is_same_v<Spin, QDoubleSpinBox>) {
            out.value = double(*got.counts) / std::pow(10.0, rules.places);
        } else {
            out.value = int(*got.counts);
        }
    }
    return out;
}

template <class Spin>
QValidator::State NumberBox<Spin>::validate(QString& text, int&) const {
    // Never Invalid: a key the box would drop changes the number without a word ("1e3" as 13).
    return read(text).value ? QValidator::Acceptable : QValidator::Intermediate;
}

template <class Spin>
typename NumberBox<Spin>::Value NumberBox<Spin>::valueFromText(const QString& text) const {
    return read(text).value.value_or(this->value());
}

template <class Spin>
void NumberBox<Spin>::fixup(QString&) const {
    // Nothing: the spin box's own takes a thousands separator out, making "1,5" fifteen.
}

template <class Spin>
void NumberBox<Spin>::judge(const QString& text) {
    const QString refusal = read(text).refusal;
    if (refusal != refusal_) {
        refusal_ = refusal;
        showMark();
    }
}

template <class Spin>
void NumberBox<Spin>::showMark() {
    marking_ = true;
    ShowValidity(this, refusal_.isEmpty(), refusal_);
    marking_ = false;
}

template <class Spin>
void NumberBox<Spin>::keepRefused(const QString& typed) {
    if (!read(typed).value && this->lineEdit()->text() != typed) {
        this->lineEdit()->setText(typed);
    }
}

template <class Spin>
void NumberBox<Spin>::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const QString typed = this->lineEdit()->text();
    Spin::keyPressEvent(event);
    if (enter) {
        keepRefused(typed);
    }
}

template <class Spin>
void NumberBox<Spin>::focusOutEvent(QFocusEvent* event) {
    const QString typed = this->lineEdit()->text();
    Spin::focusOutEvent(event);
    keepRefused(typed);
}

template <class Spin>
void NumberBox<Spin>::changeEvent(QEvent* event) {
    Spin::changeEvent(event);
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

template class NumberBox<QDoubleSpinBox>;
template class NumberBox<QSpinBox>;

}  // namespace quelt
