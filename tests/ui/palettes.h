#pragma once
// Light and dark palettes for the window tests, and what a picture of a widget shows of them: the
// colour it is painted on, and the strongest contrast of anything drawn on that.

#include <QColor>
#include <QImage>
#include <QMap>
#include <QPalette>
#include <algorithm>
#include <vector>

#include "ui/invalid_mark.h"

namespace quelt::test {

inline QPalette MakePalette(QColor window, QColor base, QColor text) {
    QPalette p(text, window, window.lighter(130), window.darker(130), window.darker(110), text, text, base,
               window);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    return p;
}

struct PaletteCase {
    const char* name;
    QPalette palette;
};

inline std::vector<PaletteCase> Palettes() {
    return {
        {"light", MakePalette(QColor(239, 239, 239), Qt::white, Qt::black)},
        {"dark", MakePalette(QColor(53, 53, 53), QColor(42, 42, 42), QColor(255, 255, 255))},
        {"black", MakePalette(Qt::black, Qt::black, QColor(230, 230, 230))},
        {"dark blue", MakePalette(QColor(30, 34, 48), QColor(22, 26, 38), QColor(200, 210, 230))},
    };
}

// The colour most pixels of the picture have: what the style paints the widget on.
inline QColor MostCommon(const QImage& image) {
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    QRgb best = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (it.value() > counts.value(best)) {
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

// The strongest contrast between `base` and any pixel inside the frame: the text's strokes.
inline double StrongestContrast(const QImage& image, const QColor& base) {
    double strongest = 1;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            strongest = std::max(strongest, ContrastRatio(QColor::fromRgb(image.pixel(x, y)), base));
        }
    }
    return strongest;
}

}  // namespace quelt::test
