// An invalid text box stays readable on any palette: on a light one and on dark ones the box is
// marked, its text keeps the palette's colour, and the text on the box's base, as the style paints
// it, has a contrast of at least 4.5:1. A palette that changes while a box is marked is followed.

#include "ui/invalid_mark.h"

#include "palettes.h"
#include "window_fixture.h"

namespace quelt::test {
namespace {

class InvalidMarkTest : public WindowTest {
protected:
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setPalette(saved_);
    }

    // The interval box made invalid by typing, as the window shows it.
    QLineEdit* invalidInterval() {
        auto* box = widget<QLineEdit>("txt_Time");
        type("txt_Time", "abcdefgh");
        EXPECT_TRUE(waitFor([&] { return !box->toolTip().isEmpty(); }));
        return box;
    }

    void expectReadableMark(QLineEdit* box, const QPalette& palette) {
        const QPalette shown = box->palette();
        EXPECT_NE(shown.color(QPalette::Base), palette.color(QPalette::Base)) << "the box is marked";
        EXPECT_GT(shown.color(QPalette::Base).red(), shown.color(QPalette::Base).green()) << "towards red";
        EXPECT_EQ(shown.color(QPalette::Text), palette.color(QPalette::Text));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            EXPECT_GE(ContrastRatio(shown.color(group, QPalette::Base), shown.color(group, QPalette::Text)),
                      4.5);
        }
        const QImage picture = box->grab().toImage();
        const QColor painted = MostCommon(picture);
        EXPECT_EQ(painted, shown.color(QPalette::Base)) << "the style paints the marked base";
        EXPECT_GE(StrongestContrast(picture, painted), 4.5);
    }

    QPalette saved_ = QApplication::palette();
};

TEST_F(InvalidMarkTest, AnInvalidBoxIsMarkedAndReadableOnLightAndDarkPalettes) {
    for (const PaletteCase& c : Palettes()) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        open(DefaultMap());
        showActive();
        expectReadableMark(invalidInterval(), c.palette);
        type("txt_Time", ".5");
        auto* box = widget<QLineEdit>("txt_Time");
        EXPECT_TRUE(waitFor([&] { return box->toolTip().isEmpty(); }));
        EXPECT_EQ(box->palette().color(QPalette::Base), c.palette.color(QPalette::Base));
    }
}

TEST_F(InvalidMarkTest, AMarkedBoxFollowsAPaletteThatChanges) {
    const std::vector<PaletteCase> palettes = Palettes();
    QApplication::setPalette(palettes[0].palette);
    open(DefaultMap());
    showActive();
    QLineEdit* box = invalidInterval();
    for (const PaletteCase& c : palettes) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        // The toolkit hands the new palette on in events of its own; the box follows after them.
        EXPECT_TRUE(waitFor(
            [&] {
                const QPalette shown = box->palette();
                return shown.color(QPalette::Text) == c.palette.color(QPalette::Text) &&
                       ContrastRatio(shown.color(QPalette::Base), shown.color(QPalette::Text)) >= 4.5;
            },
            2000));
        expectReadableMark(box, c.palette);
    }
}

TEST(InvalidPalette, KeepsThePalettesOwnContrastWhereItIsBelowTheGoal) {
    // Grey on grey has 3:1 of its own; the tint never takes more of it away.
    QPalette p;
    p.setColor(QPalette::Base, QColor(90, 90, 90));
    p.setColor(QPalette::Text, QColor(170, 170, 170));
    const double own = ContrastRatio(p.color(QPalette::Base), p.color(QPalette::Text));
    ASSERT_LT(own, 4.5);
    const QPalette marked = InvalidPalette(p);
    EXPECT_NE(marked.color(QPalette::Base), p.color(QPalette::Base));
    EXPECT_GE(ContrastRatio(marked.color(QPalette::Base), marked.color(QPalette::Text)), own);
}

TEST(ContrastRatio, KnownPairs) {
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(118, 118, 118), Qt::white), 4.54,
                0.01);  // the lightest grey that passes
    EXPECT_NEAR(ContrastRatio(QColor(255, 190, 190), Qt::white), 1.57,
                0.01);  // the old pink under white text
}

}  // namespace
}  // namespace quelt::test
