#pragma once
// The indicator's display in the scale window: the weight as the indicator shows it (net while a
// tare is held, else gross, rounded to the increment) in large digits with its unit, and the
// annunciators Stable, Motion, centre of zero, Gross, Net, Over and Under. A lit annunciator is
// enabled, a dark one disabled: both take their colours from the palette, so the display follows
// the desktop's theme, light or dark.

#include <QWidget>
#include <array>

#include "encoding/frame_decoder.h"
#include "scale/indicator.h"

class QLabel;

namespace quelt {

class ScaleDisplay : public QWidget {
public:
    explicit ScaleDisplay(QWidget* parent = nullptr);

    void show(const scale::Reading& reading);
    // A reader's display: the weight as the frame sent it with its unit, and the annunciators the
    // frame tells; what it does not tell stays dark ("Stable" and "Motion" both dark for a frame
    // without a motion flag).
    void show(const FrameReading& reading);
    // The digits as shown, "12.34 lb".
    QString text() const;

    // The annunciators in the order they stand, by object name: ann_Stable, ann_Motion,
    // ann_CentreOfZero, ann_Gross, ann_Net, ann_Over, ann_Under.
    static constexpr std::size_t kAnnunciators = 7;

private:
    void light(const QString& text, const std::array<bool, kAnnunciators>& lit);

    QLabel* digits_ = nullptr;
    std::array<QLabel*, kAnnunciators> annunciators_{};
};

// "12.34 lb", "-0.40 kg": the displayed weight with its decimals and unit.
QString DisplayText(const scale::Reading& reading);

}  // namespace quelt
