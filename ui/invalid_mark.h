#pragma once
// How a text box shows that its text is not valid, on any palette: its base colour tinted towards
// red, as far as the palette's text stays readable on it.

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace quelt {

// The contrast ratio of two colours by their relative luminance (WCAG 2), from 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// The least contrast kept between an invalid box's text and its tinted base: 4.5:1, or what the
// palette itself has where that is less.
inline constexpr double kInvalidMinContrast = 4.5;

// `normal` with its Base tinted towards red in every colour group: a quarter red on a light or a
// dark palette (pink, dark red), less where the text would fall below the contrast kept.
QPalette InvalidPalette(const QPalette& normal);

// Shows whether `box` holds a valid text: an invalid one tinted from the palette the box inherits,
// with `tip` saying what it takes; a valid one back on that palette, without a tip.
void ShowValidity(QWidget* box, bool valid, const QString& tip);

}  // namespace quelt
