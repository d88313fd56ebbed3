// The clock label draws a new text of the same shape from the glyphs it laid out once: the pixels
// are those a plain label gives the same text, second after second and across a change of shape.

#include "ui/clock_label.h"

#include <QImage>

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

}  // namespace
}  // namespace quelt::test
