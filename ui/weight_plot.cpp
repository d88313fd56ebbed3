#include "ui/weight_plot.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quelt {

namespace {

constexpr int kMargin = 4;

// The first point at or after `at`.
std::deque<PlotPoint>::const_iterator FirstFrom(const std::deque<PlotPoint>& points, ReadTime at) {
    return std::lower_bound(points.begin(), points.end(), at,
                            [](const PlotPoint& p, ReadTime t) { return p.at < t; });
}

// 1, 2 or 5 times a power of ten, at least `step`.
double RoundStep(double step) {
    const double power = std::pow(10.0, std::floor(std::log10(step)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= step * (1 - 1e-9))
            return m * power;
    }
    return 10 * power;
}

// The weight labels: as many decimals as the step needs.
QString WeightLabel(double weight, double step) {
    const int decimals = step >= 1 ? 0 : std::min(6, int(std::ceil(-std::log10(step) - 1e-9)));
    return QString::number(weight, 'f', decimals);
}

// Seconds since the start as m:ss.
QString TimeLabel(std::int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return QLatin1String(text);
}

// The time between two grid lines: about a sixth of the span, in steps a clock shows.
std::int64_t TimeTickSeconds(ReadTime span) {
    const double sixth = double(span.count()) / 1e6 / 6;
    for (const std::int64_t s : {1, 2, 5, 10, 15, 30, 60, 120}) {
        if (double(s) >= sixth)
            return s;
    }
    return 300;
}

}  // namespace

WeightPlot::WeightPlot(const std::deque<PlotPoint>& points, QWidget* parent)
    : QWidget(parent), points_(points) {
    setObjectName(QStringLiteral("WeightPlot"));
    setAccessibleName(QStringLiteral("Weight over time"));
    setAccessibleDescription(
        QStringLiteral("The weight of the last minutes; the wheel zooms the time shown; the bands "
                       "below mark motion and net"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::WheelFocus);
}

QSize WeightPlot::sizeHint() const {
    return {640, 220};
}

QSize WeightPlot::minimumSizeHint() const {
    return {320, 160};
}

QColor WeightPlot::curveColour() const {
    return palette().color(QPalette::Highlight);
}

// Colours of their own: a band must read the same in a light and a dark theme.
QColor WeightPlot::MotionColour() {
    return {230, 120, 20};
}

QColor WeightPlot::NetColour() {
    return {40, 160, 90};
}

int WeightPlot::axisWidth() const {
    return fontMetrics().horizontalAdvance(QStringLiteral("-000000.00")) + 2 * kMargin;
}

QRect WeightPlot::curveArea() const {
    const int band = fontMetrics().height();
    const int bottom = height() - kMargin - fontMetrics().height() - 2 * band - 4;
    return {QPoint(axisWidth(), kMargin + fontMetrics().height() / 2), QPoint(width() - kMargin - 1, bottom)};
}

QRect WeightPlot::motionBand() const {
    const QRect c = curveArea();
    return {c.left(), c.bottom() + 4, c.width(), fontMetrics().height()};
}

QRect WeightPlot::netBand() const {
    const QRect m = motionBand();
    return {m.left(), m.bottom() + 1, m.width(), m.height()};
}

double WeightPlot::microsPerPixel() const {
    return double(span().count()) / double(std::max(1, curveArea().width()));
}

std::int64_t WeightPlot::columnOf(ReadTime at) const {
    return std::int64_t(std::ceil(double(at.count()) / microsPerPixel()));
}

double WeightPlot::xOf(ReadTime at) const {
    return double(curveArea().right()) - (double(edgeColumn_) - double(at.count()) / microsPerPixel());
}

double WeightPlot::yOf(double weight) const {
    const QRect c = curveArea();
    return double(c.bottom()) - (weight - low_) / (high_ - low_) * double(c.height() - 1);
}

bool WeightPlot::fitRange() {
    if (points_.empty())
        return false;
    const auto from = FirstFrom(points_, points_.back().at - span());
    const auto [lo, hi] = std::minmax_element(
        from, points_.end(), [](const PlotPoint& a, const PlotPoint& b) { return a.weight < b.weight; });
    double least = lo->weight;
    double most = hi->weight;
    double spread = most - least;
    if (spread <= 0)
        spread = std::max(std::fabs(most) * 0.02, 0.01);
    const double tick = RoundStep(spread / 4);
    double low = std::floor(least / tick) * tick;
    double high = std::ceil(most / tick) * tick;
    if (high - low < tick / 2) {
        low -= tick;
        high += tick;
    }
    const bool changed = low != low_ || high != high_ || tick != tick_;
    low_ = low;
    high_ = high;
    tick_ = tick;
    return changed;
}

void WeightPlot::pointsChanged() {
    if (points_.empty()) {
        reset();
        return;
    }
    const std::int64_t edge = columnOf(points_.back().at);
    const std::int64_t moved = edge - edgeColumn_;
    const bool rangeChanged = fitRange();
    const QRect c = curveArea();
    if (rangeChanged || moved < 0 || moved >= c.width() || points_.size() < 2) {
        edgeColumn_ = edge;
        update();
        return;
    }
    edgeColumn_ = edge;
    // What was drawn moves left with the time; the strip it opens and the newest segment paint.
    const QRect scrolled(c.left(), 0, width() - c.left(), height());
    if (moved > 0)
        scroll(-int(moved), 0, scrolled);
    const PlotPoint& before = points_[points_.size() - 2];
    const int from = std::max(c.left(), int(std::floor(xOf(before.at))) - 3);
    update(QRect(from, 0, width() - from, height()));
}

void WeightPlot::reset() {
    edgeColumn_ = 0;
    low_ = 0;
    high_ = 1;
    tick_ = 0.2;
    update();
}

void WeightPlot::zoom(int steps) {
    const int next = std::clamp(int(span_) - steps, 0, int(std::size(kSpans)) - 1);
    if (std::size_t(next) == span_)
        return;
    span_ = std::size_t(next);
    if (!points_.empty())
        edgeColumn_ = columnOf(points_.back().at);
    fitRange();
    update();
}

void WeightPlot::resetZoom() {
    zoom(int(span_) - int(kDefaultSpan));
}

void WeightPlot::wheelEvent(QWheelEvent* event) {
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        event->ignore();
        return;
    }
    zoom(notches);
    event->accept();
}

void WeightPlot::resizeEvent(QResizeEvent* event) {
    if (!points_.empty())
        edgeColumn_ = columnOf(points_.back().at);
    QWidget::resizeEvent(event);
}

void WeightPlot::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, palette().color(QPalette::Base));
    const QRect c = curveArea();
    const QColor text = palette().color(QPalette::Text);
    QColor grid = palette().color(QPalette::Mid);
    const QFontMetrics fm = fontMetrics();

    // The weight's grid and its labels.
    painter.setPen(grid);
    for (double w = low_; w <= high_ + tick_ / 2; w += tick_) {
        const int y = int(std::lround(yOf(w)));
        painter.setPen(grid);
        painter.drawLine(c.left(), y, c.right(), y);
        painter.setPen(text);
        painter.drawText(QRect(0, y - fm.height() / 2, c.left() - kMargin, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, WeightLabel(w, tick_));
    }
    painter.setPen(text);
    painter.drawText(QRect(0, motionBand().top(), c.left() - kMargin, motionBand().height()),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Motion"));
    painter.drawText(QRect(0, netBand().top(), c.left() - kMargin, netBand().height()),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Net"));
    if (points_.empty())
        return;

    // The time from the left of what needs painting to its right, with a point either side.
    const double perPixel = microsPerPixel();
    const auto timeAt = [&](int x) {
        return ReadTime(std::int64_t((double(edgeColumn_) - double(c.right() - x)) * perPixel));
    };
    const ReadTime left = timeAt(std::max(c.left(), dirty.left() - 4));
    const ReadTime right = timeAt(dirty.right() + 4);
    painter.setClipRect(QRect(c.left(), 0, width() - c.left(), height()) & dirty);

    // The time's grid, labelled with the time since the start.
    const std::int64_t tick = TimeTickSeconds(span());
    const ReadTime labelReach =
        ReadTime(std::int64_t(fm.horizontalAdvance(QStringLiteral("000:00")) * perPixel));
    for (std::int64_t s = std::max<std::int64_t>(0, (left - labelReach).count() / 1'000'000 / tick * tick);
         ReadTime(s * 1'000'000) <= right + labelReach; s += tick) {
        const int x = int(std::lround(xOf(ReadTime(s * 1'000'000))));
        painter.setPen(grid);
        painter.drawLine(x, c.top(), x, c.bottom());
        painter.setPen(text);
        const int w = fm.horizontalAdvance(TimeLabel(s));
        painter.drawText(QRect(x - w, netBand().bottom() + 1, 2 * w, fm.height()), Qt::AlignCenter,
                         TimeLabel(s));
    }

    auto first = FirstFrom(points_, left);
    if (first != points_.begin())
        --first;
    auto last = FirstFrom(points_, right);
    if (last != points_.end())
        ++last;

    // The bands: a state holds from its reading to the next.
    for (auto p = first; p != last; ++p) {
        const auto next = std::next(p);
        const double x0 = xOf(p->at);
        const double x1 = next == points_.end() ? x0 + 2 : xOf(next->at);
        if (p->motion)
            painter.fillRect(QRectF(x0, motionBand().top(), std::max(1.0, x1 - x0), motionBand().height()),
                             MotionColour());
        if (p->net)
            painter.fillRect(QRectF(x0, netBand().top(), std::max(1.0, x1 - x0), netBand().height()),
                             NetColour());
    }

    // The curve: straight from one reading to the next, a dot on each.
    painter.setClipRect(c.adjusted(0, -3, 0, 3) & dirty);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(curveColour(), 2);
    painter.setPen(pen);
    QPainterPath path;
    for (auto p = first; p != last; ++p) {
        const QPointF at(xOf(p->at), yOf(p->weight));
        if (p == first)
            path.moveTo(at);
        else
            path.lineTo(at);
    }
    painter.drawPath(path);
    painter.setBrush(curveColour());
    for (auto p = first; p != last; ++p)
        painter.drawEllipse(QPointF(xOf(p->at), yOf(p->weight)), 2, 2);
}

}  // namespace quelt
