#pragma once
// The indicator's display in the scale window: the weight as the indicator shows it (net while a
// tare is held, else gross, rounded to the increment) in large digits with its unit, and the
// annunciators Stable, Motion, centre of zero, Gross, Net, Over and Under. A lit annunciator is
// enabled, a dark one disabled: both take their colours from the palette, so the display follows
// the desktop's theme, light or dark.

#include <QWidget>
#include <array>

#include "scale/indicator.h"

class QLabel;

namespace quelt {

class ScaleDisplay : public QWidget {
public:
    explicit ScaleDisplay(QWidget* parent = nullptr);

    void show(const scale::Reading& reading);
    // The digits as shown, "12.34 lb".
    QString text() const;

    // The annunciators in the order they stand, by object name: ann_Stable, ann_Motion,
    // ann_CentreOfZero, ann_Gross, ann_Net, ann_Over, ann_Under.
    static constexpr std::size_t kAnnunciators = 7;

private:
    QLabel* digits_ = nullptr;
    std::array<QLabel*, kAnnunciators> annunciators_{};
};

// "12.34 lb", "-0.40 kg": the displayed weight with its decimals and unit.
QString DisplayText(const scale::Reading& reading);

}  // namespace quelt
