#pragma once
// The scale window's weight box: a spin box that takes a typed weight whole or not at all. A text
// that is not a weight the box can hold (no number, more decimals than the display has, outside
// the box's range) is kept as typed and shown invalid as the main window shows its boxes: tinted,
// with what the box takes in its tooltip; the weight stays where it was. A number is read with the
// locale's decimal separator, or a point; never with a thousands separator or an exponent.

#include <QDoubleSpinBox>
#include <optional>

namespace quelt {

class ScaleWeightBox : public QDoubleSpinBox {
public:
    explicit ScaleWeightBox(QWidget* parent = nullptr);

    // setValue for a weight from elsewhere (the slider, the setup) while the box's signals are
    // blocked: the box shows it, unmarked.
    void showWeight(double weight);

    QValidator::State validate(QString& text, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& text) const override;
    // A step goes from the weight the box holds, also while it shows a refused text.
    void stepBy(int steps) override;

    // Why the text in the box is not taken; empty while it is a weight.
    QString refusal() const { return refusal_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Read {
        std::optional<double> value;
        QString refusal;
    };
    Read read(const QString& text) const;
    // Tints the box, or not, for the text it holds now.
    void judge(const QString& text);
    void showMark();
    // After the spin box went back to its weight: the refused text in the box again, still marked.
    void keepRefused(const QString& typed);

    QString refusal_;
    bool marking_ = false;  // the palette changes because the box is tinted, not from outside
};

}  // namespace quelt
