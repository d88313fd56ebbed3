// The scale window's status lines and traffic list as the run goes: the second line says what the
// rest of the window does not and fits the window, cut after a whole word; the counts and the rows
// show what the line carried once the event that carried it is handled, not at the next tick.

#include <QAbstractItemModel>
#include <QDir>
#include <QTableView>

#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

using ScaleStatus = ScaleWindowTest;

QString Message(const ScaleWindowTest& t) {
    return t.in<QLabel>("lbl_Message")->text();
}

TEST_F(ScaleStatus, TheSecondLineSaysWhatTheWindowDoesNotShowElsewhere) {
    start();
    const QString line = in<QLabel>("lbl_Line")->text();
    ASSERT_TRUE(line.contains("COM 1 (" + QString::fromStdString(state().devicePath) + ") at 1200,N,8,1"))
        << line.toStdString();
    EXPECT_EQ(Message(*this), "Started: the scale answers the host's commands");
    // The session's own start line, with the port and its settings, stays in the traffic.
    ASSERT_FALSE(scale_->traffic().entries().empty());
    EXPECT_NE(scale_->traffic().entries().front().bytes.find("1200,N,8,1"), std::string::npos);

    press("cmd_Stop");
    in<QComboBox>("cbo_Mode")->setCurrentIndex(1);
    in<QSpinBox>("spn_Rate")->setValue(4);
    start();
    EXPECT_EQ(Message(*this), "Started: the scale sends 4 frames a second");
    EXPECT_NE(Message(*this), in<QLabel>("lbl_Status")->text());
}

TEST_F(ScaleStatus, ALongMessageIsCutAfterAWholeWordAndTheTooltipHasItWhole) {
    start();
    // A message longer than the window is wide: a save into a folder of many words.
    QString folder = logDir_.path();
    for (int i = 0; i < 4; ++i) {
        folder += QStringLiteral("/the traffic of a long afternoon at the scale");
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/traffic.txt");
    press("cmd_Save");
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (dialog = scale_->findChild<QFileDialog*>("TrafficDialog")) != nullptr; }));
    Choose(dialog, path);
    auto* label = in<QLabel>("lbl_Message");
    const QString whole = "The traffic is saved in " + path;
    ASSERT_TRUE(waitFor([&] { return label->toolTip() == whole; }));

    const QString shown = label->text();
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    const QString kept = shown.chopped(1);
    EXPECT_TRUE(whole.startsWith(kept)) << shown.toStdString();
    EXPECT_EQ(whole.at(kept.size()), QLatin1Char(' ')) << "cut after a whole word: " << shown.toStdString();
    EXPECT_FALSE(kept.endsWith(QLatin1Char(' ')));
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    // The last word that fits is there: one more would not fit.
    const qsizetype next = whole.indexOf(QLatin1Char(' '), kept.size() + 1);
    ASSERT_GT(next, 0);
    EXPECT_GT(label->fontMetrics().horizontalAdvance(whole.left(next) + QChar(0x2026)),
              label->contentsRect().width());

    // A window wide enough shows it whole.
    scale_->resize(label->fontMetrics().horizontalAdvance(whole) + scale_->width(), scale_->height());
    EXPECT_TRUE(waitFor([&] { return label->text() == whole; })) << label->text().toStdString();
}

// The rows and counts follow the line within the event that carried the bytes: the host's bytes and
// a reply the run's own timer sends later each show after one pass of what they posted, with no
// tick of the window's timer between.
TEST_F(ScaleStatus, RowsAndCountsShowOnceTheBytesAreHandled) {
    start();
    in<QDoubleSpinBox>("spn_Delay")->setValue(0.3);
    press("cmd_Delay");
    auto* view = in<QTableView>("lst_Traffic");
    QAbstractItemModel* rows = view->model();
    const auto lastRow = [&] {
        const int last = rows->rowCount() - 1;
        return (rows->index(last, 0).data().toString() + " " + rows->index(last, 1).data().toString() + " " +
                rows->index(last, 2).data().toString())
            .toStdString();
    };

    host(100ms, "SI\r\n");
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lastRow(), "100 host SI<CR><LF>");
    EXPECT_EQ(in<QLabel>("lbl_Status")->text(), "Running: commands answered 1, refused 0, skipped 0");

    // The reply goes out at 400 ms, from the run's timer alone.
    until(400ms);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rows->rowCount(), int(scale_->traffic().entries().size()));
    EXPECT_EQ(lastRow(), "400 scale S S       0.00 lb<CR><LF>");
    EXPECT_EQ(reply(), "S S       0.00 lb\r\n");
}

}  // namespace
}  // namespace quelt::test
