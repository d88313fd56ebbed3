// The scale window's other number boxes as a user types into them, as its weight box does: the
// setup's Rate, Decimals and Capacity, and the Faults page's counts and times. A number the box can
// hold is taken whole; anything else (a thousands separator, an exponent, "nan", a fraction in a
// count, decimals the box does not have, a number out of range) is kept as typed, marked with the
// reason in the tooltip, and the box's value stays where it was.

#include <QAbstractSpinBox>
#include <QTest>

#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

struct Typed {
    const char* box;
    const char* text;
    const char* taken;    // the box's text once taken; nullptr when refused
    double value;         // the box's value once taken
    const char* refusal;  // the tooltip of a refused text
};

class ScaleNumberBoxes : public ScaleWindowTest {
protected:
    void TearDown() override {
        ScaleWindowTest::TearDown();
        QLocale::setDefault(savedLocale_);
    }

    // Types `text` over the number, as a user does once it is selected, and enters it.
    static void Enter(QAbstractSpinBox* b, const QString& text) {
        b->setFocus();
        b->selectAll();
        QTest::keyClick(b, Qt::Key_Delete);
        QTest::keyClicks(b, text);
        QTest::keyClick(b, Qt::Key_Return);
    }

    static bool Marked(const QWidget* b) {
        const QColor base = b->palette().color(QPalette::Base);
        return base != QApplication::palette().color(QPalette::Base) && base.red() > base.green();
    }

    // Types each case into its box, each box from the value it had when the window opened.
    void expectEach(const std::vector<Typed>& cases) {
        std::map<std::string, double> opened;
        for (const Typed& c : cases) {
            SCOPED_TRACE(std::string(c.box) + " <- \"" + c.text + "\"");
            auto* b = in<QAbstractSpinBox>(c.box);
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(b->isEnabled());
            const double start = opened.emplace(c.box, b->property("value").toDouble()).first->second;
            b->setProperty("value", start);
            const QString suffix = b->property("suffix").toString();
            Enter(b, QString::fromLatin1(c.text));
            if (c.taken != nullptr) {
                EXPECT_EQ(b->text(), QString::fromLatin1(c.taken) + suffix);
                EXPECT_DOUBLE_EQ(b->property("value").toDouble(), c.value);
                EXPECT_FALSE(Marked(b));
                EXPECT_EQ(b->toolTip(), QString());
            } else {
                EXPECT_EQ(b->text(), QString::fromLatin1(c.text) + suffix) << "kept as typed";
                EXPECT_DOUBLE_EQ(b->property("value").toDouble(), start);
                EXPECT_TRUE(Marked(b));
                EXPECT_EQ(b->toolTip().toStdString(), c.refusal);
            }
        }
    }

    QLocale savedLocale_;
};

const char* const kRateWhole = "Rate: a whole number, such as 12";
const char* const kCapacityNumber = "Capacity: a number with at most 2 decimals, such as 12.34";
const char* const kDelayNumber = "Delay: a number with at most 3 decimals, such as 12.34";
const char* const kHangUpNumber = "Hang-up: a number with at most 3 decimals, such as 12.34";

TEST_F(ScaleNumberBoxes, TheSetupsBoxesTakeATypedNumberWholeOrRefuseItWithItsReason) {
    expectEach({
        {"spn_Rate", "1,5", nullptr, 0, kRateWhole},
        {"spn_Rate", "1e3", nullptr, 0, kRateWhole},
        {"spn_Rate", "nan", nullptr, 0, kRateWhole},
        {"spn_Rate", "2.5", nullptr, 0, kRateWhole},
        {"spn_Rate", "99999999999", nullptr, 0, "Rate: accepted range 1 to 1000 frames a second"},
        {"spn_Rate", "0", nullptr, 0, "Rate: accepted range 1 to 1000 frames a second"},
        {"spn_Rate", "", nullptr, 0, kRateWhole},
        {"spn_Rate", "25", "25", 25, nullptr},
        {"spn_Rate", "1000", "1000", 1000, nullptr},
        {"spn_Capacity", "1,5", nullptr, 0, kCapacityNumber},
        {"spn_Capacity", "1e3", nullptr, 0, kCapacityNumber},
        {"spn_Capacity", "inf", nullptr, 0, kCapacityNumber},
        {"spn_Capacity", "99999999999", nullptr, 0, "Capacity: accepted range 0.01 to 9999999.99"},
        {"spn_Capacity", "0", nullptr, 0, "Capacity: accepted range 0.01 to 9999999.99"},
        {"spn_Capacity", "100.005", nullptr, 0,
         "Capacity: at most 2 decimals, as the display shows, such as 12.34"},
        {"spn_Capacity", "60", "60.00", 60, nullptr},
        {"spn_Capacity", "2.5", "2.50", 2.5, nullptr},
        {"spn_Capacity", "9999999.99", "9999999.99", 9999999.99, nullptr},
        // Last: the capacity takes the decimals the setup has.
        {"spn_Decimals", "5", nullptr, 0, "Decimals: accepted range 0 to 4"},
        {"spn_Decimals", "-1", nullptr, 0, "Decimals: accepted range 0 to 4"},
        {"spn_Decimals", "1e0", nullptr, 0, "Decimals: a whole number, such as 4"},
        {"spn_Decimals", "3", "3", 3, nullptr},
    });
}

TEST_F(ScaleNumberBoxes, TheFaultsBoxesTakeATypedNumberWholeOrRefuseItWithItsReason) {
    start();
    expectEach({
        {"spn_NoReply", "1,000", nullptr, 0, "No reply: a whole number, such as 12"},
        {"spn_NoReply", "100001", nullptr, 0, "No reply: accepted range 1 to 100000"},
        {"spn_NoReply", "3", "3", 3, nullptr},
        {"spn_Delay", "0,5", nullptr, 0, kDelayNumber},
        {"spn_Delay", "1e3", nullptr, 0, kDelayNumber},
        {"spn_Delay", "nan", nullptr, 0, kDelayNumber},
        {"spn_Delay", "0.0005", nullptr, 0, "Delay: at most 3 decimals, to the millisecond, such as 12.34"},
        {"spn_Delay", "3601", nullptr, 0, "Delay: accepted range 0.000 to 3600.000 s"},
        {"spn_Delay", "99999999999", nullptr, 0, "Delay: accepted range 0.000 to 3600.000 s"},
        {"spn_Delay", "0.25", "0.250", 0.25, nullptr},
        {"spn_Delay", "0", "0.000", 0, nullptr},
        {"spn_Garbage", "1,5", nullptr, 0, "Garbage: a whole number, such as 12"},
        {"spn_Garbage", "4097", nullptr, 0, "Garbage: accepted range 1 to 4096"},
        {"spn_Garbage", "-3", nullptr, 0, "Garbage: accepted range 1 to 4096"},
        {"spn_Garbage", "100", "100", 100, nullptr},
        {"spn_HangUp", "inf", nullptr, 0, kHangUpNumber},
        {"spn_HangUp", "1,5", nullptr, 0, kHangUpNumber},
        {"spn_HangUp", "0", nullptr, 0, "Hang-up: accepted range 0.001 to 3600.000 s"},
        {"spn_HangUp", "1.5", "1.500", 1.5, nullptr},
    });
}

TEST_F(ScaleNumberBoxes, TheLocalesDecimalCommaIsTakenWhereABoxHasDecimals) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    openScale();
    expectEach({
        {"spn_Capacity", "1,5", "1,50", 1.5, nullptr},
        {"spn_Capacity", "2.5", "2,50", 2.5, nullptr},  // the point the program's own texts use
        {"spn_Capacity", "1.000,5", nullptr, 0, "Capacity: a number with at most 2 decimals, such as 12,34"},
        {"spn_Rate", "1,5", nullptr, 0, kRateWhole},
        // A point before three digits is the locale's thousands separator: read neither way.
        {"spn_Rate", "1.000", nullptr, 0, kRateWhole},
        {"spn_Capacity", "2.000", nullptr, 0, "Capacity: a number with at most 2 decimals, such as 12,34"},
    });
    start();
    expectEach({
        {"spn_Delay", "0,25", "0,250", 0.25, nullptr},
        {"spn_Delay", "0,0005", nullptr, 0, "Delay: at most 3 decimals, to the millisecond, such as 12,34"},
        {"spn_HangUp", "3601", nullptr, 0, "Hang-up: accepted range 0,001 to 3600,000 s"},
    });
}

}  // namespace
}  // namespace quelt::test
