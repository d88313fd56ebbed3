#pragma once
// The reader window's plot: the weight over the last minutes of a run, drawn with the painter. The
// right edge is the time of the newest point; the span is the time shown (the wheel zooms it, a
// reset brings back the default); under the curve two bands mark where the indicator said it was
// in motion and where the weight was net. A new point scrolls what is drawn and paints the
// strip it opens and its own segment; the whole plot repaints only when its weight range changes.

#include <QWidget>
#include <deque>
#include <optional>

#include "ui/reading_record.h"

namespace quelt {

class WeightPlot : public QWidget {
    Q_OBJECT
public:
    // `points` outlives the plot.
    explicit WeightPlot(const std::deque<PlotPoint>& points, QWidget* parent = nullptr);

    // The spans the wheel steps through, and the one a reset shows.
    static constexpr ReadTime kSpans[] = {
        std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(30), std::chrono::minutes(1),
        std::chrono::minutes(2), std::chrono::minutes(5),  std::chrono::minutes(10)};
    static constexpr std::size_t kDefaultSpan = 3;

    // The points changed (added at the end, dropped at the front); repaints what moved.
    void pointsChanged();
    // The points were cleared.
    void reset();

    ReadTime span() const { return kSpans[span_]; }
    // One step in (`steps` > 0) or out; the default span.
    void zoom(int steps);
    void resetZoom();

    // Where things stand, for a look from outside: the area of the curve, the x of a time, the y of
    // a weight, the weights at the bottom and the top, the bands' rows.
    QRect curveArea() const;
    double xOf(ReadTime at) const;
    double yOf(double weight) const;
    double bottomWeight() const { return low_; }
    double topWeight() const { return high_; }
    QRect motionBand() const;
    QRect netBand() const;
    // The colours of the curve and the bands.
    QColor curveColour() const;
    static QColor MotionColour();
    static QColor NetColour();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Microseconds a pixel column stands for.
    double microsPerPixel() const;
    std::int64_t columnOf(ReadTime at) const;
    // The weights at the bottom and the top that hold every point in view, in round steps; true
    // when they changed.
    bool fitRange();
    int axisWidth() const;

    const std::deque<PlotPoint>& points_;
    std::size_t span_ = kDefaultSpan;
    std::int64_t edgeColumn_ = 0;  // the pixel column of the newest point's time, rounded up
    double low_ = 0;
    double high_ = 1;
    double tick_ = 0.2;
};

}  // namespace quelt
