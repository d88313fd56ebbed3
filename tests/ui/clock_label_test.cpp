// The clock label draws a new text of the same shape from the glyphs it laid out once: the pixels
// are those a plain label gives the same text, second after second and across a change of shape.

#include "ui/clock_label.h"

#include <QBackingStore>
#include <QImage>
#include <QPaintEvent>
#include <map>
#include <tuple>

#include "window_fixture.h"

namespace quelt::test {
namespace {

using ClockLabelTest = WindowTest;

// A plain label made as the window makes the clock, beside it.
QLabel* PlainTwin(QLabel* clock) {
    auto* twin = new QLabel(clock->parentWidget());
    twin->setTextFormat(clock->textFormat());
    twin->setWordWrap(clock->wordWrap());
    twin->setAlignment(clock->alignment());
    twin->setAutoFillBackground(clock->autoFillBackground());
    twin->setFont(clock->font());
    twin->setGeometry(clock->geometry());
    return twin;
}

TEST_F(ClockLabelTest, DrawsEachTextAsAPlainLabelDoes) {
    auto* clock = widget<ClockLabel>("lbl_Time");
    ASSERT_NE(clock, nullptr);
    QLabel* twin = PlainTwin(clock);
    struct Case {
        const char* text;
        int layouts;  // made up to and with this text
        int fromGlyphs;
    };
    // Digits next to each other and next to ':', ' ' and '/', kerned pairs ("11"), every digit; a
    // new shape at noon and at midnight.
    const Case cases[] = {
        {"11:59:58 AM 12/31/2026", 1, 0}, {"11:59:59 AM 12/31/2026", 1, 1}, {"12:00:00 PM 12/31/2026", 2, 1},
        {"12:00:01 PM 12/31/2026", 2, 2}, {"01:11:11 PM 01/01/2027", 2, 3}, {"10:10:10 PM 11/11/2011", 2, 4},
        {"09:47:38 PM 06/23/2038", 2, 5}, {"05:26:49 PM 07/18/2049", 2, 6}, {"12:00:00 AM 01/01/2027", 3, 6},
    };
    int lines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const int layoutsBefore = clock->layoutsMade();
        clock->setText(QString::fromLatin1(c.text));
        twin->setText(clock->text());
        const QImage drawn = clock->grab().toImage();
        EXPECT_EQ(drawn, twin->grab().toImage());
        EXPECT_EQ(clock->layoutsMade(), c.layouts);
        EXPECT_EQ(clock->textsFromGlyphs(), c.fromGlyphs)
            << "the glyphs and pairs did not give the full layout in this face";
        // A text of the shape laid out before lays nothing out, not even a pair it had not met.
        if (clock->layoutsMade() == layoutsBefore) {
            EXPECT_EQ(clock->linesLaidOut(), lines);
        }
        lines = clock->linesLaidOut();
    }

    // A new font is laid out anew; a label with a margin paints as any label does.
    QFont bigger = clock->font();
    bigger.setPointSize(bigger.pointSize() + 5);
    bigger.setBold(true);
    clock->setFont(bigger);
    twin->setFont(bigger);
    EXPECT_EQ(clock->grab().toImage(), twin->grab().toImage());
    EXPECT_EQ(clock->layoutsMade(), 4);
    clock->setMargin(3);
    twin->setMargin(3);
    clock->setText(QStringLiteral("12:00:01 AM 01/01/2027"));
    twin->setText(clock->text());
    EXPECT_EQ(clock->grab().toImage(), twin->grab().toImage());
    EXPECT_EQ(clock->layoutsMade(), 4);
    EXPECT_EQ(clock->textsFromGlyphs(), 6);
}

// Other faces, their kerning and hinting: whether a face's glyphs are used or the label paints as
// any label does, the pixels are the same.
TEST_F(ClockLabelTest, DrawsAsAPlainLabelInOtherFaces) {
    auto* clock = widget<ClockLabel>("lbl_Time");
    ASSERT_NE(clock, nullptr);
    QLabel* twin = PlainTwin(clock);
    const char* const texts[] = {"11:59:59 AM 12/31/2026", "12:00:00 PM 12/31/2026", "01:11:11 PM 01/01/2027",
                                 "10:17:47 PM 11/11/2011", "09:48:30 PM 06/29/2038"};
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "Liberation Serif", "DejaVu Sans Mono"}) {
        for (QFont::HintingPreference hinting : {QFont::PreferDefaultHinting, QFont::PreferNoHinting}) {
            QFont face(QString::fromLatin1(family), 9);
            face.setHintingPreference(hinting);
            clock->setFont(face);
            twin->setFont(face);
            for (const char* text : texts) {
                SCOPED_TRACE(std::string(family) + " " + text);
                clock->setText(QString::fromLatin1(text));
                twin->setText(clock->text());
                EXPECT_EQ(clock->grab().toImage(), twin->grab().toImage());
            }
        }
    }
    EXPECT_GT(clock->textsFromGlyphs(), 0);
}

// A new text of the clock is painted into the window's buffer while showText runs: the toolkit's
// request for a paint on a later pass of the event loop, which would wake the loop once more each
// second, is neither posted nor needed. A change of digits alone paints the part of the label under
// them; the buffer holds the pixels of a plain label with the whole text, second after second.
TEST_F(ClockLabelTest, ShowTextPaintsAtOnceWithoutALaterPass) {
    showActive();
    auto* clock = widget<ClockLabel>("lbl_Time");
    ASSERT_NE(clock, nullptr);
    QLabel* twin = PlainTwin(clock);  // not shown: it only renders for the comparison
    QTest::qWait(50);                 // the window's first paints are over
    struct Counter : QObject {
        bool showing = false;
        // By object, type and whether within showText.
        std::map<std::tuple<QObject*, QEvent::Type, bool>, int> seen;
        QRect painted;
        bool eventFilter(QObject* watched, QEvent* event) override {
            ++seen[{watched, event->type(), showing}];
            if (event->type() == QEvent::Paint) {
                painted = static_cast<QPaintEvent*>(event)->rect();
            }
            return false;
        }
    } counter;
    clock->installEventFilter(&counter);
    window_->installEventFilter(&counter);
    auto show = [&](const char* text) {
        counter.showing = true;
        clock->showText(QString::fromLatin1(text));
        counter.showing = false;
    };

    struct Case {
        const char* text;
        int part;  // 1: only the part under the changed digits is painted, 0: the whole label, -1: either
    };
    // Kerned pairs ("11", which move the glyphs after them) and digits next to ':', ' ' and '/'; a
    // new shape at noon.
    const Case cases[] = {
        {"11:59:58 AM 12/31/2026", 0},  {"11:59:59 AM 12/31/2026", 1},  {"12:00:00 PM 12/31/2026", 0},
        {"12:00:01 PM 12/31/2026", 1},  {"12:00:11 PM 12/31/2026", -1}, {"12:01:10 PM 12/31/2026", -1},
        {"12:11:11 PM 12/31/2026", -1}, {"12:47:38 PM 01/01/2027", -1}, {"12:47:39 PM 01/01/2027", 1},
    };
    for (const Case& c : cases) {
        const char* text = c.text;
        SCOPED_TRACE(text);
        counter.seen.clear();
        show(text);
        EXPECT_EQ(clock->text(), QString::fromLatin1(text));
        EXPECT_EQ((counter.seen[{clock, QEvent::Paint, true}]), 1) << "not painted while the text was set";
        if (c.part == 1) {
            EXPECT_LT(counter.painted.width(), clock->width() / 4) << "more than the changed digits painted";
        } else if (c.part == 0) {
            EXPECT_EQ(counter.painted, clock->rect());
        }
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ((counter.seen[{window_.get(), QEvent::UpdateRequest, false}]), 0)
            << "a paint was asked for a later pass";
        EXPECT_EQ((counter.seen[{clock, QEvent::Paint, false}]), 0);

        auto* buffer = dynamic_cast<QImage*>(window_->backingStore()->paintDevice());
        ASSERT_NE(buffer, nullptr);
        const QRect at(clock->mapTo(window_.get(), QPoint(0, 0)), clock->size());
        twin->setText(clock->text());
        EXPECT_EQ(buffer->copy(at).convertToFormat(QImage::Format_RGB32),
                  twin->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // The same text again paints nothing.
    counter.seen.clear();
    show(std::end(cases)[-1].text);
    QCoreApplication::processEvents();
    EXPECT_EQ((counter.seen[{clock, QEvent::Paint, true}]), 0);
    EXPECT_EQ((counter.seen[{clock, QEvent::Paint, false}]), 0);
}

}  // namespace
}  // namespace quelt::test
