#pragma once
// The scale window's number boxes: spin boxes that take a typed number whole or not at all. A text
// that is not a number the box can hold (no number, more decimals than the box has, outside the
// box's range) is kept as typed and shown invalid as the main window shows its boxes: tinted, with
// what the box takes in its tooltip; the value stays where it was. A number is read with the
// locale's decimal separator, or a point; never with a thousands separator or an exponent.

#include <QDoubleSpinBox>
#include <QLocale>
#include <QSpinBox>
#include <cstdint>
#include <optional>

namespace quelt {

// What a box takes, for reading a text typed into it.
struct NumberRules {
    QString subject;       // the box's name in a refusal: "Weight", "Capacity"
    QString placesReason;  // why decimals are limited, in a refusal: "as the display shows"; or empty
    bool whole = false;    // counts of things: a whole number whatever the decimals
    int places = 0;
    double minimum = 0;
    double maximum = 0;
    QString minimumText;  // the ends of the range as the box shows them
    QString maximumText;
    QString prefix;
    QString suffix;
    QLocale locale;
};

struct NumberRead {
    std::optional<std::int64_t> counts;  // the number in units of its last decimal, when taken
    QString refusal;                     // why not, otherwise
};

NumberRead ReadNumber(const QString& text, const NumberRules& rules);

template <class Spin>
class NumberBox : public Spin {
public:
    using Value = decltype(std::declval<const Spin&>().value());

    // `subject` and `placesReason` as in NumberRules.
    explicit NumberBox(QString subject, QString placesReason = {}, QWidget* parent = nullptr);

    // setValue for a value from elsewhere (the slider, the setup) while the box's signals are
    // blocked: the box shows it, unmarked.
    void showValue(Value value);

    QValidator::State validate(QString& text, int& pos) const override;
    Value valueFromText(const QString& text) const override;
    void fixup(QString& text) const override;
    // A step goes from the value the box holds, also while it shows a refused text.
    void stepBy(int steps) override;

    // Why the text in the box is not taken; empty while it is a number the box holds.
    QString refusal() const { return refusal_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Read {
        std::optional<Value> value;
        QString refusal;
    };
    Read read(const QString& text) const;
    // Tints the box, or not, for the text it holds now.
    void judge(const QString& text);
    void showMark();
    // After the spin box went back to its value: the refused text in the box again, still marked.
    void keepRefused(const QString& typed);

    QString subject_;
    QString placesReason_;
    QString refusal_;
    bool marking_ = false;  // the palette changes because the box is tinted, not from outside
};

using DecimalBox = NumberBox<QDoubleSpinBox>;
using CountBox = NumberBox<QSpinBox>;
extern template class NumberBox<QDoubleSpinBox>;
extern template class NumberBox<QSpinBox>;

}  // namespace quelt
