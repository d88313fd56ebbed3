// The reader window over real parts: the main window's form and serial control on pseudo-terminals,
// the run's clock in the test's hands. Readings fed to the window as the decoder hands them land on
// the plot where their time and weight say, with motion and net marked; the wheel zooms; old points
// and rows go; the statistics show; Save as CSV writes what quelt read --format csv writes for the
// same bytes; and against a real quelt scale on a virtual pair, readings arrive.

#include "ui/reader_window.h"

#include <sys/prctl.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPaintEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QWheelEvent>
#include <csignal>

#include "encoding/iso_time.h"
#include "scale/protocol_registry.h"
#include "ui/elided_label.h"
#include "ui/reading_table.h"
#include "ui/scale_display.h"
#include "ui/scale_window.h"
#include "ui/weight_plot.h"
#include "window_fixture.h"

namespace quelt::test {
namespace {

using namespace std::chrono_literals;

// 2024-03-07T09:05:03.123456+01:00
constexpr WallTime kStart{1709798703123456, 3600};

DecodeEvent Weighing(ReadTime at, double weight, bool stable = true, Basis basis = Basis::kGross) {
    DecodeEvent e;
    e.kind = DecodeEvent::Kind::kReading;
    e.at = at;
    e.reading.weight = weight;
    e.reading.decimals = 2;
    e.reading.text = WeightText(weight, 2);
    e.reading.unit = "lb";
    e.reading.basis = basis;
    e.reading.stable = stable;
    e.reading.zero = weight == 0;
    e.reading.over = false;
    e.reading.under = false;
    e.bytes = "frame";
    return e;
}

ReadTime Seconds(double s) {
    return ReadTime(std::int64_t(s * 1e6));
}

class ReaderWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        openReader();
    }
    void TearDown() override {
        reader_.reset();
        WindowTest::TearDown();
    }
    void openReader() {
        reader_.reset();
        ReaderWindowEnvironment environment;
        environment.clock = [this] { return now_; };
        environment.wallClock = [] { return kStart; };
        reader_ = std::make_unique<ReaderWindow>(
            *form_, [](const std::function<void()>& handler) { handler(); }, environment);
        reader_->resize(900, 760);
        reader_->show();
        plot().resize(600, 240);
    }

    template <class T = QWidget>
    T* in(const char* name) const {
        T* w = reader_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    WeightPlot& plot() const { return *reader_->findChild<WeightPlot*>(); }
    QImage picture() const { return plot().grab().toImage(); }
    QColor pixel(double x, double y) const {
        return picture().pixelColor(int(std::lround(x)), int(std::lround(y)));
    }

    void choose(const char* protocol) {
        auto* box = in<QComboBox>("cbo_Protocol");
        const int i = box->findText(QLatin1String(protocol) + QStringLiteral(" \u2014"), Qt::MatchStartsWith);
        ASSERT_GE(i, 0) << protocol;
        box->setCurrentIndex(i);
    }
    std::string message() const { return in<ElidedLabel>("lbl_Message")->message().toStdString(); }

    std::chrono::steady_clock::time_point now_{std::chrono::seconds(1000)};
    std::unique_ptr<ReaderWindow> reader_;
};

TEST_F(ReaderWindowTest, EachPointStandsAtItsTimeAndWeightWithTheNewestAtTheRightEdge) {
    std::vector<DecodeEvent> readings;
    for (int i = 0; i <= 20; ++i)
        readings.push_back(Weighing(Seconds(i * 0.5), 10.0 + i));  // 10 lb to 30 lb over 10 s
    reader_->take(readings);
    WeightPlot& p = plot();
    EXPECT_LE(p.bottomWeight(), 10.0);
    EXPECT_GE(p.topWeight(), 30.0);
    EXPECT_NEAR(p.xOf(Seconds(10)), p.curveArea().right(), 1.0);
    // A minute across the area: half a second is a 120th of its width.
    EXPECT_NEAR(p.xOf(Seconds(10)) - p.xOf(Seconds(9.5)), p.curveArea().width() / 120.0, 0.01);
    const QImage image = picture();
    for (const DecodeEvent& e : readings) {
        const int x = int(std::lround(p.xOf(e.at)));
        const int y = int(std::lround(p.yOf(*e.reading.weight)));
        EXPECT_EQ(image.pixelColor(x, y), p.curveColour()) << e.reading.text;
    }
    // Heavier is higher; a place no point reaches stays the background.
    EXPECT_LT(p.yOf(30), p.yOf(10));
    EXPECT_NE(image.pixelColor(int(p.xOf(Seconds(0))), int(p.yOf(30))), p.curveColour());
}

TEST_F(ReaderWindowTest, MotionAndNetAreMarkedInTheirBandsFromTheirReadingToTheNext) {
    reader_->take({Weighing(Seconds(0), 5), Weighing(Seconds(2), 6, false), Weighing(Seconds(4), 7, false),
                   Weighing(Seconds(6), 2, true, Basis::kNet), Weighing(Seconds(8), 2, true, Basis::kNet),
                   Weighing(Seconds(10), 9)});
    const WeightPlot& p = plot();
    const QImage image = picture();
    const int motionY = p.motionBand().center().y();
    const int netY = p.netBand().center().y();
    const auto at = [&](double s, int y) { return image.pixelColor(int(std::lround(p.xOf(Seconds(s)))), y); };
    EXPECT_NE(at(1, motionY), WeightPlot::MotionColour());
    EXPECT_EQ(at(3, motionY), WeightPlot::MotionColour());
    EXPECT_EQ(at(5, motionY), WeightPlot::MotionColour());
    EXPECT_NE(at(7, motionY), WeightPlot::MotionColour());
    EXPECT_NE(at(5, netY), WeightPlot::NetColour());
    EXPECT_EQ(at(7, netY), WeightPlot::NetColour());
    EXPECT_EQ(at(9, netY), WeightPlot::NetColour());
    EXPECT_NE(at(9, motionY), WeightPlot::MotionColour());
}

TEST_F(ReaderWindowTest, TheWheelZoomsTheSpanAndResetBringsBackTheMinute) {
    reader_->take({Weighing(Seconds(0), 1), Weighing(Seconds(50), 2), Weighing(Seconds(100), 3)});
    WeightPlot& p = plot();
    ASSERT_EQ(p.span(), 1min);
    const QPointF centre = p.rect().center();
    const auto wheel = [&](int notches) {
        QWheelEvent event(centre, p.mapToGlobal(centre), {}, QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&p, &event);
    };
    // In a minute, the reading 50 s before the newest is in view; zoomed in to 30 s, it is past the
    // left edge, and the newest still stands at the right.
    EXPECT_GT(p.xOf(Seconds(50)), p.curveArea().left());
    wheel(1);
    EXPECT_EQ(p.span(), 30s);
    EXPECT_LT(p.xOf(Seconds(50)), p.curveArea().left());
    EXPECT_NEAR(p.xOf(Seconds(100)), p.curveArea().right(), 1.0);
    wheel(-3);
    EXPECT_EQ(p.span(), 5min);
    EXPECT_GT(p.xOf(Seconds(0)), p.curveArea().left());
    wheel(-5);
    EXPECT_EQ(p.span(), 10min);  // no further than the points kept
    wheel(20);
    EXPECT_EQ(p.span(), 5s);
    in<QPushButton>("cmd_ResetZoom")->click();
    EXPECT_EQ(p.span(), 1min);
}

// What a paint event asks to be painted.
class PaintedRegion : public QObject {
public:
    QRegion region;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(ReaderWindowTest, ANewReadingPaintsTheStripItOpensAndOnlyAWeightRangeChangePaintsAll) {
    WeightPlot& p = plot();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(reader_.get()));
    std::vector<DecodeEvent> first;
    for (int i = 0; i <= 40; ++i)
        first.push_back(Weighing(Seconds(i * 0.5), 10 + (i % 5)));
    reader_->take(first);
    QTest::qWait(20);  // the layout and the first paint
    PaintedRegion painted;
    p.installEventFilter(&painted);

    // Within the range: the newest segment and the strip the scroll opens, a small part of the plot.
    reader_->take({Weighing(Seconds(20.5), 12)});
    QApplication::processEvents();
    ASSERT_FALSE(painted.region.isEmpty());
    const QRect part = painted.region.boundingRect();
    EXPECT_LT(part.width(), p.width() / 10) << part.x() << " " << part.width();
    EXPECT_GE(part.right(), p.curveArea().right());
    EXPECT_NEAR(p.xOf(Seconds(20.5)), p.curveArea().right(), 1.0);

    // Past the range: all of it.
    painted.region = {};
    reader_->take({Weighing(Seconds(21), 100)});
    QApplication::processEvents();
    EXPECT_EQ(painted.region.boundingRect(), p.rect());
    EXPECT_GE(p.topWeight(), 100);

    // Nothing arriving, nothing painted.
    painted.region = {};
    QTest::qWait(50);
    EXPECT_TRUE(painted.region.isEmpty());
    p.removeEventFilter(&painted);
}

TEST_F(ReaderWindowTest, OldPointsDropOutOfTheLastMinutesAndTheTableKeepsItsLastRows) {
    // Ten a second for eleven minutes: 6600 readings and points.
    for (int s = 0; s < 660; ++s) {
        std::vector<DecodeEvent> second;
        for (int i = 0; i < 10; ++i)
            second.push_back(Weighing(Seconds(s + i / 10.0), s % 50));
        reader_->take(second);
    }
    const ReadingRecord& r = reader_->record();
    ASSERT_FALSE(r.points().empty());
    EXPECT_EQ(r.points().back().at, Seconds(659.9));
    EXPECT_GE(r.points().front().at, Seconds(659.9) - ReadingRecord::kPlotKept);
    EXPECT_LT(r.points().front().at, Seconds(659.9) - ReadingRecord::kPlotKept + 200ms);
    EXPECT_EQ(r.stats().readings(), 6600);

    // Past the table's rows, the oldest go and the view keeps count with the record.
    auto* view = in<QTableView>("tbl_Readings");
    const int extra = int(ReadingRecord::kTableRows) - 6600 + 7;
    std::vector<DecodeEvent> more;
    for (int i = 0; i < extra; ++i)
        more.push_back(Weighing(Seconds(700 + i * 0.01), 1));
    reader_->take(more);
    EXPECT_EQ(r.rows().size(), ReadingRecord::kTableRows);
    EXPECT_EQ(view->model()->rowCount(), int(ReadingRecord::kTableRows));
    EXPECT_EQ(r.rows().front().at, Seconds(0.7));  // the eighth reading of all
    EXPECT_EQ(view->model()->index(0, ReadingTable::kTime).data().toString(), "0.700");
    EXPECT_EQ(view->model()->index(int(ReadingRecord::kTableRows) - 1, ReadingTable::kTime).data().toString(),
              QString::number(700 + (extra - 1) * 0.01, 'f', 3));
}

TEST_F(ReaderWindowTest, TheStatisticsTheDisplayAndTheTableShowWhatCame) {
    DecodeEvent bad = Weighing(Seconds(0.2), 99);
    bad.reading.checksum = ChecksumResult::kBad;
    DecodeEvent unframed;
    unframed.kind = DecodeEvent::Kind::kUnframed;
    unframed.at = Seconds(0.25);
    unframed.bytes = "\x01\x02zz";
    DecodeEvent last = Weighing(Seconds(0.3), 3, false, Basis::kNet);
    last.reading.checksum = ChecksumResult::kGood;
    reader_->take({Weighing(Seconds(0), 1), Weighing(Seconds(0.1), 2), bad, unframed, last});
    EXPECT_EQ(in<QLabel>("lbl_Statistics")->text().toStdString(),
              "4 readings, 10.0 a second\n"
              "gaps p50 100.0 ms, p99 100.0 ms, max 100.0 ms\n"
              "1 bad checksum, 0 cut frames, 4 unframed bytes, 0 replies, in motion 0.000 s\n"
              "weight 1.00 to 3.00 lb\n"
              "last unframed bytes: 01 02 7A 7A");
    EXPECT_EQ(in<QLabel>("lbl_Status")->text(), "Stopped: 4 readings");

    // The display shows the last reading: net, in motion.
    auto* display = reader_->findChild<ScaleDisplay*>("ScaleDisplay");
    EXPECT_EQ(display->text(), "3.00 lb");
    const std::pair<const char*, bool> lit[] = {
        {"ann_Stable", false}, {"ann_Motion", true}, {"ann_CentreOfZero", false}, {"ann_Gross", false},
        {"ann_Net", true},     {"ann_Over", false},  {"ann_Under", false}};
    for (const auto& [name, on] : lit)
        EXPECT_EQ(in<QLabel>(name)->isEnabled(), on) << name;

    // The table lists every reading, the bad one too; the plot has no point for it.
    auto* model = in<QTableView>("tbl_Readings")->model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->index(2, ReadingTable::kWeight).data().toString(), "99.00");
    EXPECT_EQ(model->index(2, ReadingTable::kChecksum).data().toString(), "BAD");
    EXPECT_EQ(model->index(3, ReadingTable::kBasis).data().toString(), "net");
    EXPECT_EQ(model->index(3, ReadingTable::kMotion).data().toString(), "motion");
    EXPECT_EQ(model->index(3, ReadingTable::kFrame).data().toString(), "66 72 61 6D 65");
    EXPECT_EQ(reader_->record().points().size(), 3u);
}

// A frame without a motion flag or a basis leaves those annunciators dark, not guessed.
TEST_F(ReaderWindowTest, WhatAFrameDoesNotTellStaysDarkOnTheDisplay) {
    DecodeEvent e;
    e.kind = DecodeEvent::Kind::kReading;
    e.reading.text = "12.5";
    e.reading.weight = 12.5;
    reader_->take({e});
    EXPECT_EQ(reader_->findChild<ScaleDisplay*>("ScaleDisplay")->text(), "12.5");
    for (const char* name : {"ann_Stable", "ann_Motion", "ann_Gross", "ann_Net", "ann_Over", "ann_Under"})
        EXPECT_FALSE(in<QLabel>(name)->isEnabled()) << name;
}

// The window reads the main window's COM 1 on its far end, the bytes written at times of the test's
// clock; quelt read decodes a capture of the same bytes at the same times. Their CSVs are the same
// bytes.
TEST_F(ReaderWindowTest, SaveAsCsvWritesWhatQueltReadWritesForTheSameBytes) {
    choose("sics");
    in<QDoubleSpinBox>("spn_Poll")->setValue(0);  // listen only: the far end sends on its own
    in<QPushButton>("cmd_Start")->click();
    ASSERT_TRUE(reader_->running()) << message();
    const std::chrono::steady_clock::time_point started = now_;
    const std::vector<std::pair<ReadTime, std::string>> chunks = {
        {Seconds(0.105), "S S      12.34 lb\r\n"},
        {Seconds(0.31), "S D     -1.50 lb\r\n"},
        {Seconds(0.52), "zz"},  // no frame
        {Seconds(0.7), "S S       0.00 lb\r\n"},
        {Seconds(0.9), "S +\r\n"},   // over capacity
        {Seconds(1.0), "S S     "},  // a frame in two pieces, within the gap
        {Seconds(1.05), "  7.00 lb\r\n"},
        {Seconds(1.2), "S S    8"},  // and one cut by a gap: its rest is unframed
        {Seconds(1.6), ".00 lb\r\n"},
    };
    for (const auto& [at, bytes] : chunks) {
        now_ = started + at;
        ASSERT_EQ(com1_.writeSome(bytes), bytes.size());
        // The clock stands still until the window has made what it makes of the bytes; a piece that
        // ends nothing yet gets a short look.
        const auto& stats = reader_->record().stats();
        const auto seen = [&] { return stats.readings() + stats.unframedBytes() + stats.cutFrames(); };
        const std::int64_t before = seen();
        waitFor([&] { return seen() > before; }, 300);
    }
    EXPECT_EQ(reader_->record().stats().readings(), 5);
    EXPECT_EQ(reader_->record().stats().cutFrames(), 2);  // "zz", then the frame the gap cut
    in<QPushButton>("cmd_Stop")->click();
    EXPECT_FALSE(reader_->running());

    QTemporaryDir dir;
    const QString saved = dir.filePath("window.csv");
    ASSERT_TRUE(reader_->saveCsv(saved)) << message();
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string window = file.readAll().toStdString();

    std::string capture = "quelt-capture 1\nline " + form_->state.baud + "," + form_->state.parity + "," +
                          form_->state.databits + ",1\nstart " + IsoTime(kStart, 6) + "\n";
    for (const auto& [at, bytes] : chunks) {
        capture += std::to_string(at.count());
        for (const char c : bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(c));
            capture += hex;
        }
        capture += "\n";
    }
    capture += "end 2000000\n";
    const QString capturePath = dir.filePath("line.cap");
    QFile out(capturePath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(capture.data(), qint64(capture.size()));
    out.close();

    QProcess read;
    read.start(QStringLiteral(QUELT_BINARY),
               {"read", "--protocol", "sics", "--replay", capturePath, "--format", "csv"});
    ASSERT_TRUE(read.waitForFinished(20000));
    EXPECT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    const std::string cli = read.readAllStandardOutput().toStdString();
    EXPECT_EQ(window, cli);
    // The statistics are quelt read's summary, but for the run's length after its first line.
    const QStringList told = QString::fromLatin1(read.readAllStandardError()).split('\n');
    const QStringList shown = in<QLabel>("lbl_Statistics")->text().split('\n');
    const qsizetype first = told.indexOf(QRegularExpression("quelt read: \\d+ readings?[, ].*"));
    ASSERT_GE(first, 0) << told.join('\n').toStdString();
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ("quelt read: " + shown[0] + " in 2.000 s", told[first]);
    for (qsizetype i = 1; i < 4; ++i)
        EXPECT_EQ("quelt read: " + shown[i], told[first + i]);
    EXPECT_EQ(shown[0], "5 readings, 4.2 a second");
    // And it is what the indicator said, not merely the same.
    EXPECT_EQ(window.substr(0, window.find('\n')),
              "time,elapsed,weight,text,unit,net,stable,zero,over,under,checksum");
    EXPECT_NE(window.find("2024-03-07T09:05:03.228+01:00,0.105000,12.34,\"12.34\",lb,"), std::string::npos)
        << window;
    EXPECT_NE(window.find(",-1.50,\"-1.50\",lb,"), std::string::npos) << window;
}

// A real quelt scale on a virtual pair of its own, its link as the main window's COM 1: the window
// polls it and its readings arrive with the weight the scale was told; a tare shows as net.
// The port is one: while the scale window has it the reader's Start is refused with the form's
// reason, and closing the reader leaves the scale's run alone.
TEST_F(ReaderWindowTest, TheScaleWindowsRunKeepsThePortWhateverTheReaderDoes) {
    ScaleWindow* scale = window_->openScaleWindow();
    auto* protocol = scale->findChild<QComboBox*>("cbo_Protocol");
    protocol->setCurrentIndex(protocol->findText("sics", Qt::MatchStartsWith));
    scale->findChild<QPushButton*>("cmd_Start")->click();
    ASSERT_TRUE(scale->running());

    ReaderWindow* reader = window_->openReaderWindow();
    reader->findChild<QPushButton*>("cmd_Start")->click();
    EXPECT_FALSE(reader->running());
    EXPECT_FALSE(reader->findChild<ElidedLabel*>("lbl_Message")->message().isEmpty());
    EXPECT_TRUE(scale->running());
    reader->close();
    QApplication::processEvents();
    EXPECT_TRUE(scale->running());
    EXPECT_NE(form_->lentPort(), nullptr);
    scale->findChild<QPushButton*>("cmd_Stop")->click();
    EXPECT_TRUE(waitFor([&] { return !scale->running(); }));
}

// The other way round: a scale window that was never started, closed while the reader runs,
// leaves the reader's loan alone.
TEST_F(ReaderWindowTest, ClosingAnIdleScaleWindowLeavesTheReadersPortAlone) {
    ScaleWindow* scale = window_->openScaleWindow();
    ASSERT_FALSE(scale->running());
    ReaderWindow* reader = window_->openReaderWindow();
    reader->findChild<QPushButton*>("cmd_Start")->click();
    ASSERT_TRUE(reader->running());
    scale->close();
    QApplication::processEvents();
    EXPECT_TRUE(reader->running());
    EXPECT_NE(form_->lentPort(), nullptr);
    reader->findChild<QPushButton*>("cmd_Stop")->click();
    EXPECT_TRUE(waitFor([&] { return !reader->running(); }));
}

class ReaderWindowAgainstAScale : public WindowTest {
protected:
    void SetUp() override {
        scale_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The scale goes with the test, however the test ends.
        scale_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        scale_.start(QStringLiteral(QUELT_BINARY), {"scale", "--protocol", "sics", "--virtual=" + link_, "-b",
                                                    "1200", "-p", "N", "-d", "8", "--weight", "12.34"});
        ASSERT_TRUE(scale_.waitForStarted(10000));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(link_); }, 10000));
        ComMap map = DefaultMap();
        map.devices[0] = link_.toStdString();
        open(map);
    }
    void TearDown() override {
        WindowTest::TearDown();
        scale_.terminate();
        EXPECT_TRUE(scale_.waitForFinished(10000));
    }

    QTemporaryDir dir_;
    QString link_ = dir_.filePath("scale");
    QProcess scale_;
};

TEST_F(ReaderWindowAgainstAScale, ReadingsArriveWithTheWeightTheScaleWasToldAndATareShowsNet) {
    state().baud = "1200";
    state().parity = "N";
    state().databits = "8";
    ReaderWindow* reader = window_->openReaderWindow();
    const auto text = [&](const char* label) {
        return reader->findChild<QLabel*>(label)->text().toStdString();
    };
    auto* box = reader->findChild<QComboBox*>("cbo_Protocol");
    box->setCurrentIndex(box->findText("sics \u2014", Qt::MatchStartsWith));
    EXPECT_DOUBLE_EQ(reader->findChild<QDoubleSpinBox*>("spn_Poll")->value(), 0.2);
    reader->findChild<QPushButton*>("cmd_Start")->click();
    ASSERT_TRUE(reader->running()) << text("lbl_Message");
    // The main window is locked while the port is lent.
    EXPECT_FALSE(widget("cmd_Send")->isEnabled());

    const ReadingRecord& record = reader->record();
    ASSERT_TRUE(waitFor([&] { return record.stats().readings() >= 3; }, 10000)) << text("lbl_Statistics");
    ASSERT_TRUE(record.last());
    EXPECT_EQ(record.last()->weight, 12.34);
    EXPECT_EQ(record.last()->unit, "lb");
    EXPECT_EQ(record.last()->stable, true);
    EXPECT_EQ(record.stats().badChecksums(), 0);
    EXPECT_EQ(record.stats().unframedBytes(), 0);
    EXPECT_EQ(reader->findChild<ScaleDisplay*>("ScaleDisplay")->text(), "12.34 lb");
    EXPECT_FALSE(record.points().empty());

    // Tare: the scale holds 12.34 as its tare and answers net zero from then on.
    reader->findChild<QPushButton*>("cmd_Tare")->click();
    EXPECT_TRUE(waitFor([&] { return record.last() && record.last()->weight == 0.0; }, 10000))
        << text("lbl_Statistics");

    reader->findChild<QPushButton*>("cmd_Stop")->click();
    EXPECT_FALSE(reader->running());
    EXPECT_TRUE(widget("cmd_Send")->isEnabled());
}

// Identify finds the scale by asking, says so with its evidence, and leaves the protocol chosen and
// the poll set: Start then reads it.
TEST_F(ReaderWindowAgainstAScale, IdentifyChoosesTheScalesProtocolAndItsPoll) {
    state().baud = "1200";
    state().parity = "N";
    state().databits = "8";
    ReaderWindow* reader = window_->openReaderWindow();
    auto* box = reader->findChild<QComboBox*>("cbo_Protocol");
    box->setCurrentIndex(box->findText("Identify", Qt::MatchStartsWith));
    EXPECT_FALSE(reader->findChild<QDoubleSpinBox*>("spn_Poll")->isEnabled());
    reader->findChild<QPushButton*>("cmd_Start")->click();
    ASSERT_TRUE(reader->running());
    EXPECT_FALSE(reader->findChild<QWidget*>("cmd_Tare")->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !reader->running(); }, 20000));
    EXPECT_TRUE(box->currentText().startsWith("sics \u2014")) << box->currentText().toStdString();
    EXPECT_DOUBLE_EQ(reader->findChild<QDoubleSpinBox*>("spn_Poll")->value(), 0.2);
    const std::string evidence = reader->findChild<QLabel*>("lbl_Statistics")->text().toStdString();
    EXPECT_TRUE(evidence.starts_with("found: sics, answering its weight request 53 49 0D 0A: 1 frame"))
        << evidence;
    EXPECT_EQ(reader->findChild<ElidedLabel*>("lbl_Message")->message().toStdString(),
              "Identify: sics at 1200,N,8,1, chosen above: Start reads it");
    EXPECT_TRUE(widget("cmd_Send")->isEnabled());  // the port is back

    reader->findChild<QPushButton*>("cmd_Start")->click();
    ASSERT_TRUE(waitFor([&] { return reader->record().stats().readings() >= 2; }, 10000));
    EXPECT_EQ(reader->record().last()->weight, 12.34);
}

}  // namespace
}  // namespace quelt::test
