#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <utility>

namespace quelt {

// A plain-text label for a text whose digits change while the rest stands still: the clock, new
// every second while the window has nothing else to draw. Shaping the text anew was a good part of
// what such a paint costs, so the label lays its text out once, and while only digits change it
// places the glyphs itself from each character's glyph and advance and each pair's distance (the
// font's kerning), which it takes once from layouts of one and two characters. It uses them only
// where they gave exactly the glyph run of the full layout; in any other case, and for anything
// but a plain caption at the top, it paints as a QLabel does. The widget is a QLabel in every other
// respect.
class ClockLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClockLabel(QWidget* parent = nullptr);

    // Sets the text as setText does and paints it at once, within the caller's pass of the event
    // loop, and where the text is drawn from the glyphs, only the part of the label under the
    // glyphs that changed (the seconds, mostly): a new text through setText repaints the whole
    // label on a pass of its own, which wakes the loop a second time each second.
    void showText(const QString& text);

    // How many times the label has laid a whole text out: once for each shape of text (the text
    // with its digits left out), and once after a change of font.
    int layoutsMade() const { return layouts_; }
    // How many times it drew a text other than the one laid out from the glyphs of that layout.
    int textsFromGlyphs() const { return reuses_; }
    // Every text laid out, whole or of one or two characters.
    int linesLaidOut() const { return lines_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool paintsPlainly() const;
    bool cacheHolds(const QString& text, const QRect& area) const;
    void layOut(const QString& text, const QRect& area);
    bool glyphOf(QChar c, quint32& glyph, qreal& advance);
    bool step(QChar a, QChar b, qreal& distance);
    bool placeGlyphs(const QString& text, QList<quint32>& glyphs, QList<QPointF>& at, qreal& advance);
    bool inkAcross(quint32 glyph, qreal x, qreal& left, qreal& right);
    QRect changedArea(const QString& text);

    // The font's glyphs and pair distances, taken from layouts of one and two characters.
    struct Metrics {
        int dpi = 0;
        QFont font;
        qreal width = 0;
        QHash<QChar, std::pair<quint32, qreal>> glyphs;
        QHash<quint32, qreal> steps;
        QHash<quint32, std::pair<qreal, qreal>> inks;  // each glyph's ink, left and right of its origin
    };
    // The glyphs the label shows now, where they stand in the label; empty where it painted as a
    // QLabel does.
    struct Shown {
        QList<quint32> glyphs;
        QList<qreal> x;
    };
    // The text last laid out in full, and whether the metrics give its glyph run.
    struct Layout {
        bool laidOut = false;
        bool usable = false;
        bool clip = false;  // the line is taller than the label, which cuts it as a label does
        QString text;
        QRect area;
        QPointF first;  // where the first glyph stands
        QGlyphRun run;
    };
    Metrics metrics_;
    Layout layout_;
    Shown shown_;
    int layouts_ = 0;
    int reuses_ = 0;
    int lines_ = 0;
};

}  // namespace quelt
