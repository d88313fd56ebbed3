// The scale window's display in each state the indicator can be in, and on light and dark palettes:
// the weight as the indicator shows it, the annunciators lit and dark, all in the palette's colours.

#include "palettes.h"
#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

const char* const kAnnunciators[] = {"ann_Stable", "ann_Motion", "ann_CentreOfZero", "ann_Gross",
                                     "ann_Net",    "ann_Over",   "ann_Under"};

class ScaleDisplayTest : public ScaleWindowTest {
public:
    // The annunciators lit now, by name.
    std::vector<std::string> lit() {
        scale_->refresh();
        std::vector<std::string> on;
        for (const char* name : kAnnunciators) {
            if (in<QLabel>(name)->isEnabled()) {
                on.emplace_back(name);
            }
        }
        return on;
    }
    QString shown() { return in<QLabel>("lbl_Display")->text(); }
    void weigh(double weight) { in<QDoubleSpinBox>("spn_Weight")->setValue(weight); }
};

TEST_F(ScaleDisplayTest, EachStateLightsItsAnnunciatorsAndShowsTheWeightAsTheIndicatorDoes) {
    using Lit = std::vector<std::string>;
    weigh(12.34);
    EXPECT_EQ(shown(), "12.34 lb") << "before the start: the weight to start with";
    EXPECT_EQ(lit(), (Lit{"ann_Stable", "ann_Gross"}));
    start();

    until(1s);
    weigh(0);
    EXPECT_EQ(lit(), (Lit{"ann_Motion", "ann_CentreOfZero", "ann_Gross"})) << "just put down";
    until(1500ms);
    EXPECT_EQ(shown(), "0.00 lb");
    EXPECT_EQ(lit(), (Lit{"ann_Stable", "ann_CentreOfZero", "ann_Gross"}));

    weigh(25);
    until(2s);
    press("cmd_Tare");
    EXPECT_EQ(shown(), "0.00 lb");
    EXPECT_EQ(lit(), (Lit{"ann_Stable", "ann_Net"})) << "net zero, the gross far from zero";
    weigh(30);
    until(3s);
    EXPECT_EQ(shown(), "5.00 lb");
    press("cmd_ClearTare");

    in<QCheckBox>("chk_Overload")->setChecked(true);
    until(4s);
    EXPECT_EQ(shown(), "500.10 lb");
    EXPECT_EQ(lit(), (Lit{"ann_Stable", "ann_Gross", "ann_Over"}));
    in<QCheckBox>("chk_Overload")->setChecked(false);

    weigh(-1);
    until(5s);
    EXPECT_EQ(shown(), "-1.00 lb");
    EXPECT_EQ(lit(), (Lit{"ann_Stable", "ann_Gross", "ann_Under"}));

    in<QCheckBox>("chk_Motion")->setChecked(true);
    EXPECT_EQ(lit(), (Lit{"ann_Motion", "ann_Gross", "ann_Under"}));
}

TEST_F(ScaleDisplayTest, TheValueIsRoundedToTheIncrement) {
    in<QComboBox>("cbo_Increment")->setCurrentIndex(2);  // 5
    weigh(12.32);
    EXPECT_EQ(shown(), "12.30 lb");
    start();
    until(1s);
    weigh(12.38);
    until(2s);
    EXPECT_EQ(shown(), "12.40 lb");
    EXPECT_EQ(ask(2s, "SI\r\n"), "S S      12.40 lb\r\n");
}

TEST_F(ScaleDisplayTest, TheWindowFollowsLightAndDarkPalettesWithNoColoursOfItsOwn) {
    const QPalette saved = QApplication::palette();
    for (const PaletteCase& c : Palettes()) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.palette);
        openScale();
        weigh(12.34);
        scale_->refresh();
        for (QWidget* w : scale_->findChildren<QWidget*>()) {
            EXPECT_FALSE(w->testAttribute(Qt::WA_SetPalette)) << w->objectName().toStdString();
            EXPECT_TRUE(w->styleSheet().isEmpty()) << w->objectName().toStdString();
        }
        // The digits: the palette's text on its base, readable.
        const QImage digits = in("lbl_Display")->grab().toImage();
        const QColor field = MostCommon(digits);
        EXPECT_EQ(field, c.palette.color(QPalette::Base));
        EXPECT_GE(StrongestContrast(digits, field), 4.5);
        // A lit annunciator reads as well as any label; a dark one is the palette's disabled text,
        // which stands out less.
        const auto contrastOf = [&](const char* name) {
            const QImage picture = in(name)->grab().toImage();
            return StrongestContrast(picture, MostCommon(picture));
        };
        ASSERT_TRUE(in("ann_Stable")->isEnabled());
        ASSERT_FALSE(in("ann_Motion")->isEnabled());
        EXPECT_GE(contrastOf("ann_Stable"), 4.5);
        EXPECT_LT(contrastOf("ann_Motion"), contrastOf("ann_Stable"));
        EXPECT_EQ(in("ann_Motion")->palette().color(QPalette::Disabled, QPalette::WindowText),
                  c.palette.color(QPalette::Disabled, QPalette::WindowText));
    }
    QApplication::setPalette(saved);
}

// The Overload box after the host zeroed the scale with a load on it: over capacity from that zero,
// on the display and for the host.
TEST_F(ScaleDisplayTest, TheOverloadBoxIsOverFromTheZeroTheHostTook) {
    using Lit = std::vector<std::string>;
    weigh(5);
    start();
    EXPECT_EQ(ask(1s, "Z\r\n"), "Z A\r\n");
    in<QCheckBox>("chk_Overload")->setChecked(true);
    until(2s);
    EXPECT_EQ(shown(), "500.10 lb");
    EXPECT_EQ(lit(), (Lit{"ann_Stable", "ann_Gross", "ann_Over"}));
    EXPECT_EQ(ask(2s, "SI\r\n"), "S +\r\n");
}

}  // namespace
}  // namespace quelt::test
