// The scale window's weight box as a user types into it: a weight is taken whole, anything else is
// refused, kept as typed and marked the way the main window marks its boxes (tinted, the reason in
// its tooltip), and the host goes on reading the weight that was there. The locale's decimal comma
// is taken where it has one.

#include <QLineEdit>
#include <QTest>

#include "palettes.h"
#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

// A stable SICS SI reply as a host reads it: the weight alone ("S S      12.34 lb" gives "12.34"),
// or "+" over range and "-" under it.
std::string SicsWeight(const std::string& reply) {
    const QRegularExpression pattern(QStringLiteral("^S (?:S {1,10}(-?\\d+\\.\\d{2}) lb|([+-]))\\r\\n$"));
    const auto m = pattern.match(QString::fromLatin1(reply.data(), qsizetype(reply.size())));
    EXPECT_TRUE(m.hasMatch()) << reply;
    return (m.captured(1) + m.captured(2)).toStdString();
}

struct Typed {
    const char* text;
    const char* taken;           // the box's text once taken; nullptr when refused
    const char* refusal;         // the tooltip of a refused text
    const char* host = nullptr;  // what the host reads of a taken weight, when not the box's text
};

class ScaleWeightBox_ : public ScaleWindowTest {
protected:
    void TearDown() override {
        ScaleWindowTest::TearDown();
        QLocale::setDefault(savedLocale_);
        QApplication::setPalette(savedPalette_);
    }

    QDoubleSpinBox* box() const { return in<QDoubleSpinBox>("spn_Weight"); }

    // Types `text` over the number, as a user does once it is selected, and enters it.
    void enter(const QString& text) {
        QDoubleSpinBox* b = box();
        b->setFocus();
        b->selectAll();
        QTest::keyClick(b, Qt::Key_Delete);
        QTest::keyClicks(b, text);
        QTest::keyClick(b, Qt::Key_Return);
    }

    bool marked() const {
        const QColor base = box()->palette().color(QPalette::Base);
        return base != QApplication::palette().color(QPalette::Base) && base.red() > base.green();
    }

    // What the host reads once the weight has settled.
    std::string hostReads(std::chrono::milliseconds& at) {
        at += 600ms;
        const std::string weight = SicsWeight(ask(at, "SI\r\n"));
        at += 100ms;
        return weight;
    }

    // Types each case over a weight of 3 the host has read, and checks what the box and the host
    // make of it.
    void expectEach(const std::vector<Typed>& cases) {
        std::chrono::milliseconds at = 0ms;
        for (const Typed& c : cases) {
            SCOPED_TRACE(c.text);
            box()->setValue(3);
            ASSERT_EQ(hostReads(at), "3.00");
            enter(QString::fromLatin1(c.text));
            if (c.taken != nullptr) {
                EXPECT_EQ(box()->text().toStdString(), std::string(c.taken) + " lb");
                EXPECT_FALSE(marked());
                EXPECT_EQ(box()->toolTip(), QString());
                // The host reads the protocol's point, whatever the window's locale.
                const std::string taken = QString::fromLatin1(c.taken).replace(',', '.').toStdString();
                EXPECT_EQ(hostReads(at), c.host != nullptr ? c.host : taken);
            } else {
                // Kept as typed for the user to mend, and the scale keeps its weight.
                EXPECT_EQ(box()->text().toStdString(), std::string(c.text) + " lb");
                EXPECT_TRUE(marked());
                EXPECT_EQ(box()->toolTip().toStdString(), c.refusal);
                EXPECT_EQ(box()->value(), 3);
                EXPECT_EQ(hostReads(at), "3.00");
            }
        }
    }

    QLocale savedLocale_;
    QPalette savedPalette_ = QApplication::palette();
};

const char* const kNoNumber = "Weight: a number with at most 2 decimals, such as 12.34";
const char* const kRange = "Weight: accepted range -25.00 to 525.00 lb";
const char* const kDecimals = "Weight: at most 2 decimals, as the display shows, such as 12.34";

TEST_F(ScaleWeightBox_, ATypedWeightIsTakenWholeOrRefusedWithItsReason) {
    const std::vector<Typed> cases = {
        {"1,5", nullptr, kNoNumber},
        {"99999999999", nullptr, kRange},
        {"1e3", nullptr, kNoNumber},
        {"nan", nullptr, kNoNumber},
        {"inf", nullptr, kNoNumber},
        {"-", nullptr, kNoNumber},
        {"", nullptr, kNoNumber},
        {"1.234", nullptr, kDecimals},
        {"525.01", nullptr, kRange},
        {"-25.01", nullptr, kRange},
        {"12.5", "12.50", nullptr},
        {"1.230", "1.23", nullptr},
        // The ends of the box's range: under zero and over capacity for the host.
        {"-25", "-25.00", nullptr, "-"},
        {" 525 ", "525.00", nullptr, "+"},
        {"-0.2", "-0.20", nullptr},
        {"500.09", "500.09", nullptr},
        {"+7", "7.00", nullptr},
        {".5", "0.50", nullptr},
    };
    start();
    expectEach(cases);
}

TEST_F(ScaleWeightBox_, ARefusedTextStaysMarkedWhenTheFocusGoesAndAStepMendsIt) {
    scale_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(scale_.get()));
    start();
    box()->setValue(4);
    enter(QStringLiteral("4,5"));
    in("cmd_Start")->setFocus();
    in("cmd_Stop")->setFocus();
    ASSERT_FALSE(box()->hasFocus());
    EXPECT_EQ(box()->text(), "4,5 lb");
    EXPECT_TRUE(marked());
    EXPECT_EQ(box()->value(), 4);

    // A step goes from the weight the box holds, and the mark goes with the refused text.
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_Up);
    EXPECT_EQ(box()->text(), "4.01 lb");
    EXPECT_FALSE(marked());
    std::chrono::milliseconds at = 0ms;
    EXPECT_EQ(hostReads(at), "4.01");
}

TEST_F(ScaleWeightBox_, TheLocalesDecimalCommaIsTakenAndShown) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openScale();
    start();
    expectEach({
        {"1,5", "1,50", nullptr},
        {"2.5", "2,50", nullptr},  // the point the program's own texts use
        {"-0,15", "-0,15", nullptr},
        {"1,234", nullptr, "Weight: at most 2 decimals, as the display shows, such as 12,34"},
        {"1.234,5", nullptr, "Weight: a number with at most 2 decimals, such as 12,34"},
        {"600", nullptr, "Weight: accepted range -25,00 to 525,00 lb"},
    });
}

// The mark is the main window's: the base tinted towards red, the text readable on it as the style
// paints it, on light and dark palettes, and following a palette that changes.
TEST_F(ScaleWeightBox_, TheMarkIsReadableOnEveryPaletteAndFollowsAChange) {
    const std::vector<PaletteCase> palettes = Palettes();
    QApplication::setPalette(palettes[0].palette);
    openScale();
    enter(QStringLiteral("abc"));
    for (const PaletteCase& c : palettes) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        EXPECT_TRUE(waitFor(
            [&] {
                const QPalette shown = box()->palette();
                return shown.color(QPalette::Text) == c.palette.color(QPalette::Text) &&
                       shown.color(QPalette::Base) != c.palette.color(QPalette::Base) &&
                       ContrastRatio(shown.color(QPalette::Base), shown.color(QPalette::Text)) >= 4.5;
            },
            2000));
        const QPalette shown = box()->palette();
        EXPECT_GT(shown.color(QPalette::Base).red(), shown.color(QPalette::Base).green()) << "towards red";
        const QImage picture = box()->grab().toImage();
        const QColor painted = MostCommon(picture);
        EXPECT_EQ(painted, shown.color(QPalette::Base)) << "the style paints the marked base";
        EXPECT_GE(StrongestContrast(picture, painted), 4.5);
    }
}

}  // namespace
}  // namespace quelt::test
