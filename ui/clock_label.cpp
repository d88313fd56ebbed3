#include "ui/clock_label.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quelt {

namespace {

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One line of text laid out as the label's painter lays out a caption: left to right, wrapped at
// the label's width, from the top.
struct Line {
    bool single = false;  // one line, one glyph run, a glyph for each character
    QGlyphRun run;
    qreal advance = 0;
    qreal naturalWidth = 0;
    qreal height = 0;
};

Line LayOutLine(const QString& text, const QFont& font, QPaintDevice* device, qreal width) {
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    Line out;
    if (!line.isValid()) {
        layout.endLayout();
        return out;
    }
    line.setLineWidth(width);
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    out.single = oneLine && runs.size() == 1 && runs.front().glyphIndexes().size() == text.size();
    if (out.single) {
        out.run = runs.front();
    }
    out.advance = line.horizontalAdvance();
    out.naturalWidth = line.naturalTextWidth();
    out.height = line.height();
    return out;
}

quint32 PairKey(QChar a, QChar b) {
    return (quint32(a.unicode()) << 16) | b.unicode();
}

}  // namespace

ClockLabel::ClockLabel(QWidget* parent) : QLabel(parent) {}

void ClockLabel::showText(const QString& text) {
    if (text == QLabel::text()) {
        return;
    }
    if (!isVisible() || !updatesEnabled()) {
        setText(text);
        return;
    }
    const QRect changed = changedArea(text);
    // While updates are held, setText changes the text and marks nothing; the paint comes from
    // repaint, which draws and flushes now instead of posting a request for the next pass.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(text);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    if (!changed.isEmpty()) {
        repaint(changed);
    }
}

// How far a glyph's ink reaches to either side when its origin stands at x, a few pixels wider
// than its outline for the smoothing of its edges; false for a glyph without ink.
bool ClockLabel::inkAcross(quint32 glyph, qreal x, qreal& left, qreal& right) {
    auto found = metrics_.inks.constFind(glyph);
    if (found == metrics_.inks.cend()) {
        const QRectF ink = layout_.run.rawFont().boundingRect(glyph);
        found = metrics_.inks.insert(glyph, ink.isEmpty() ? std::pair<qreal, qreal>(1, 0)
                                                          : std::pair<qreal, qreal>(ink.left(), ink.right()));
    }
    constexpr qreal kEdge = 3;
    left = x + found->first - kEdge;
    right = x + found->second + kEdge;
    return found->first <= found->second;
}

// The part of the label a new text changes: under the glyphs that differ from those shown or
// stand elsewhere, before and after. The whole label where the text is not drawn from the
// glyphs or its shape is new; nothing where the glyphs are the same.
QRect ClockLabel::changedArea(const QString& text) {
    const QRect all = rect();
    const QRect area = contentsRect();
    QList<quint32> glyphs;
    QList<QPointF> at;
    qreal advance = 0;
    if (shown_.glyphs.isEmpty() || !paintsPlainly() || !cacheHolds(text, area) || !layout_.usable ||
        !placeGlyphs(text, glyphs, at, advance) || glyphs.size() != shown_.glyphs.size()) {
        return all;
    }
    const qreal across = area.x() + ((alignment() & Qt::AlignHCenter) ? (area.width() - advance) / 2 : 0);
    qreal left = std::numeric_limits<qreal>::max();
    qreal right = std::numeric_limits<qreal>::lowest();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const qreal x = across + at[i].x();
        if (glyphs[i] == shown_.glyphs[i] && x == shown_.x[i]) {
            continue;
        }
        for (const auto& [glyph, origin] :
             {std::pair(shown_.glyphs[i], shown_.x[i]), std::pair(glyphs[i], x)}) {
            qreal from = 0;
            qreal to = 0;
            if (inkAcross(glyph, origin, from, to)) {
                left = std::min(left, from);
                right = std::max(right, to);
            }
        }
    }
    if (left > right) {
        return {};
    }
    const int x0 = int(std::floor(left));
    return QRect(x0, 0, int(std::ceil(right)) - x0, height()) & all;
}

void ClockLabel::changeEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LayoutDirectionChange:
            layout_ = {};
            metrics_ = {};
            shown_ = {};
            break;
        default:
            break;
    }
    QLabel::changeEvent(event);
}

// What the glyphs stand in for: a plain caption wrapped at the label's width, nothing around it,
// at the top, to the left or centred, left to right, in the palette's text colour.
bool ClockLabel::paintsPlainly() const {
    const Qt::Alignment align = alignment();
    const Qt::Alignment across = align & Qt::AlignHorizontal_Mask;
    return textFormat() == Qt::PlainText && pixmap().isNull() && movie() == nullptr && buddy() == nullptr &&
           wordWrap() && frameWidth() == 0 && margin() == 0 && indent() < 0 && isEnabled() &&
           styleSheet().isEmpty() && qApp->styleSheet().isEmpty() &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)) &&
           (align & Qt::AlignVertical_Mask) == Qt::AlignTop &&
           (across == Qt::AlignLeft || across == Qt::AlignHCenter) && !text().isRightToLeft();
}

bool ClockLabel::cacheHolds(const QString& text, const QRect& area) const {
    if (!layout_.laidOut || area != layout_.area || text.size() != layout_.text.size() ||
        metrics_.dpi != logicalDpiY()) {
        return false;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != layout_.text[i] && !(IsDigit(text[i]) && IsDigit(layout_.text[i]))) {
            return false;
        }
    }
    return true;
}

// A character's glyph and advance as it stands alone; false where it is not one glyph of the
// label's font.
bool ClockLabel::glyphOf(QChar c, quint32& glyph, qreal& advance) {
    auto found = metrics_.glyphs.constFind(c);
    if (found == metrics_.glyphs.cend()) {
        ++lines_;
        const Line one = LayOutLine(QString(c), metrics_.font, this, metrics_.width);
        found = metrics_.glyphs.insert(
            c, one.single ? std::pair<quint32, qreal>(one.run.glyphIndexes().front(), one.advance)
                          : std::pair<quint32, qreal>(0, -1));
    }
    glyph = found->first;
    advance = found->second;
    return glyph != 0;
}

// How far the glyph of `b` stands from that of `a` before it, the kerning of the pair included;
// false where the pair is not the two glyphs they are alone.
bool ClockLabel::step(QChar a, QChar b, qreal& distance) {
    const quint32 key = PairKey(a, b);
    auto found = metrics_.steps.constFind(key);
    if (found == metrics_.steps.cend()) {
        quint32 ga = 0;
        quint32 gb = 0;
        qreal advance = 0;
        qreal d = -1;
        if (glyphOf(a, ga, advance) && glyphOf(b, gb, advance)) {
            ++lines_;
            const Line two = LayOutLine(QString(a) + b, metrics_.font, this, metrics_.width);
            if (two.single && two.run.glyphIndexes()[0] == ga && two.run.glyphIndexes()[1] == gb &&
                two.run.positions()[1].y() == two.run.positions()[0].y()) {
                d = two.run.positions()[1].x() - two.run.positions()[0].x();
            }
        }
        found = metrics_.steps.insert(key, d);
    }
    distance = *found;
    return distance >= 0;
}

// Glyphs and positions for the text from the glyphs and pair distances alone; false where the font
// does not give them.
bool ClockLabel::placeGlyphs(const QString& text, QList<quint32>& glyphs, QList<QPointF>& at,
                             qreal& advance) {
    glyphs.resize(text.size());
    at.resize(text.size());
    qreal x = layout_.first.x();
    for (qsizetype i = 0; i < text.size(); ++i) {
        qreal own = 0;
        if (!glyphOf(text[i], glyphs[i], own)) {
            return false;
        }
        at[i] = QPointF(x, layout_.first.y());
        qreal d = own;
        if (i + 1 < text.size() && !step(text[i], text[i + 1], d)) {
            return false;
        }
        x += d;
    }
    advance = x - layout_.first.x();
    return true;
}

// Lays the text out, and looks whether the glyphs and pair distances give the same glyph run: then
// another text of its shape is drawn from them.
void ClockLabel::layOut(const QString& text, const QRect& area) {
    ++layouts_;
    layout_ = {};
    layout_.laidOut = true;
    layout_.text = text;
    layout_.area = area;
    if (metrics_.dpi != logicalDpiY()) {
        metrics_ = {};
        metrics_.dpi = logicalDpiY();
    }
    metrics_.font = QFont(font(), this);
    metrics_.width = qMax<qreal>(0, area.width());
    ++lines_;
    const Line line = LayOutLine(text, metrics_.font, this, metrics_.width);
    if (!line.single || line.naturalWidth > area.width()) {
        return;
    }
    layout_.first = line.run.positions().front();
    layout_.run = line.run;
    layout_.clip = line.height > area.height();
    QList<quint32> glyphs;
    QList<QPointF> at;
    qreal advance = 0;
    if (!placeGlyphs(text, glyphs, at, advance) || glyphs != line.run.glyphIndexes() ||
        at != line.run.positions() || advance != line.advance) {
        return;
    }
    // Every pair a digit can make with its neighbours is taken now, so that no later second lays
    // anything out.
    qreal unused = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!IsDigit(text[i])) {
            continue;
        }
        for (char d = '0'; d <= '9'; ++d) {
            const QChar digit = QLatin1Char(d);
            for (char e = '0'; e <= '9'; ++e) {
                if (i > 0) {
                    step(IsDigit(text[i - 1]) ? QChar(QLatin1Char(e)) : text[i - 1], digit, unused);
                }
                if (i + 1 < text.size()) {
                    step(digit, IsDigit(text[i + 1]) ? QChar(QLatin1Char(e)) : text[i + 1], unused);
                }
            }
        }
    }
    layout_.usable = true;
}

void ClockLabel::paintEvent(QPaintEvent* event) {
    const QString shown = text();
    shown_ = {};
    if (shown.isEmpty() || !paintsPlainly()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect area = contentsRect();
    if (!cacheHolds(shown, area)) {
        layOut(shown, area);
    }
    QList<quint32> glyphs;
    QList<QPointF> at;
    qreal advance = 0;
    if (!layout_.usable || !placeGlyphs(shown, glyphs, at, advance)) {
        QLabel::paintEvent(event);
        return;
    }
    if (shown != layout_.text) {
        ++reuses_;
    }
    const qreal across = (alignment() & Qt::AlignHCenter) ? (area.width() - advance) / 2 : 0;
    shown_.glyphs = glyphs;
    shown_.x.resize(glyphs.size());
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        shown_.x[i] = area.x() + across + at[i].x();
    }
    // Only the glyphs whose ink reaches into the part painted: every pixel there comes out as it
    // does from the whole run, in the same order over the same background.
    const QRect painted = event->rect();
    if (painted != rect()) {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            qreal from = 0;
            qreal to = 0;
            if (inkAcross(glyphs[i], shown_.x[i], from, to) && to >= painted.left() &&
                from <= painted.right() + 1) {
                glyphs[kept] = glyphs[i];
                at[kept] = at[i];
                ++kept;
            }
        }
        glyphs.resize(kept);
        at.resize(kept);
        if (kept == 0) {
            return;
        }
    }
    QGlyphRun run = layout_.run;
    run.setGlyphIndexes(glyphs);
    run.setPositions(at);
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    if (layout_.clip) {
        painter.setClipRect(area, Qt::IntersectClip);
    }
    painter.drawGlyphRun(QPointF(area.x() + across, area.y()), run);
}

}  // namespace quelt
