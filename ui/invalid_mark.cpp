#include "ui/invalid_mark.h"

#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>

namespace quelt {

namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

QColor TowardsRed(const QColor& base, double share) {
    auto mix = [share](int from, int to) { return int(std::lround(from + (to - from) * share)); };
    return QColor(mix(base.red(), 255), mix(base.green(), 0), mix(base.blue(), 0));
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette InvalidPalette(const QPalette& normal) {
    // A quarter of red turns white into the pink of old, and a dark grey into a dark red.
    constexpr std::array<double, 5> kShares{0.25, 0.2, 0.15, 0.1, 0.05};
    QPalette marked = normal;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = normal.color(group, QPalette::Base);
        const QColor text = normal.color(group, QPalette::Text);
        const double keep = std::min(kInvalidMinContrast, ContrastRatio(base, text));
        for (const double share : kShares) {
            const QColor tinted = TowardsRed(base, share);
            if (ContrastRatio(tinted, text) >= keep) {
                marked.setColor(group, QPalette::Base, tinted);
                break;
            }
        }
    }
    return marked;
}

void ShowValidity(QWidget* box, bool valid, const QString& tip) {
    // Back to the palette the box inherits; an invalid box is tinted from it, so its text stays
    // readable on a dark palette too.
    box->setPalette(QPalette());
    if (valid) {
        box->setToolTip(QString());
    } else {
        box->setPalette(InvalidPalette(box->palette()));
        box->setToolTip(tip);
    }
}

}  // namespace quelt
