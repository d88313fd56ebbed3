#pragma once
// Option buttons and check boxes whose caption wraps at spaces inside the button's design size,
// as the window's narrow buttons need ("incrementing w/ Zeros" in 89 pixels). text() stays the
// caption; only the painting differs from the plain Qt button.

#include <QCheckBox>
#include <QRadioButton>

namespace quelt {

class WrappingRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WrappingCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quelt
