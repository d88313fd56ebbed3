// A receive run of one mebibyte: the record takes every byte, the window stays responsive (the
// longest gap between ticks is measured and reported, not asserted), the weight field shows only
// the end of a huge text (and holds only that while receiving), and after an edit there the record
// holds what the box shows.

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <algorithm>
#include <cstdio>

#include "window_fixture.h"

namespace quelt::test {
namespace {

using ReceiveLoadTest = WindowTest;

TEST_F(ReceiveLoadTest, OneMebibyteKeepsTheEventLoopResponsive) {
    showActive();
    std::string data(1 << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>("0123456789 ABCDEF<b>\r\n\x02\x03"[i % 26]);
    }

    click("cmd_Receive");
    ASSERT_TRUE(state().receiving());
    // The first tick of the run sets the 1 ms pace; feed the line from then on, so the ticks are
    // measured under the flood.
    auto* timer = window_->findChild<QTimer*>("Timer1");
    ASSERT_TRUE(waitFor([&] { return state().Timer1_Interval == 1; }));

    // Feed the line as fast as the pseudo-terminal takes it.
    std::size_t written = 0;
    QSocketNotifier writable(com1_.masterFd(), QSocketNotifier::Write);
    QObject::connect(&writable, &QSocketNotifier::activated, [&] {
        written += com1_.writeSome(std::string_view(data).substr(written, 4096));
        if (written == data.size())
            writable.setEnabled(false);
    });

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    std::size_t ticks = 0, longestFieldWhileReceiving = 0;
    auto* field = widget<QLineEdit>("txt_Stream");
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        sinceTick.start();
        ++ticks;
        longestFieldWhileReceiving = std::max(longestFieldWhileReceiving, std::size_t(field->text().size()));
    });

    QElapsedTimer run;
    run.start();
    ASSERT_TRUE(waitFor([&] { return state().stream.size() == data.size(); }, 240000))
        << "received " << state().stream.size() << " of " << data.size();
    const qint64 runMs = run.elapsed();
    // A few more ticks, so the throttled field catches up.
    const QString lastBytes = QString::fromLatin1(data.data() + data.size() - 100, 100);
    ASSERT_TRUE(waitFor([&] { return field->text().endsWith(lastBytes); }));
    QTest::qWait(200);
    std::printf("1 MiB received in %lld ms, %zu ticks, longest gap between ticks %.2f ms\n",
                static_cast<long long>(runMs), ticks, double(longestGap) / 1e6);
    RecordProperty("longest_tick_gap_us", static_cast<int>(longestGap / 1000));
    RecordProperty("receive_ms", static_cast<int>(runMs));

    EXPECT_EQ(state().stream, data);
    // While receiving the text is held once, in stream: the record's field and the box hold its end.
    EXPECT_LE(state().txt_Stream.size(), 16u * 1024u);
    EXPECT_EQ(state().txt_Stream, data.substr(data.size() - state().txt_Stream.size()));
    EXPECT_LE(longestFieldWhileReceiving, 64u * 1024u);
    EXPECT_TRUE(field->text().endsWith(lastBytes));

    QElapsedTimer closing;
    closing.start();
    click("cmd_Close");
    std::printf("Close Port with 1 MiB in view took %lld ms\n", static_cast<long long>(closing.elapsed()));
    // The box holds the end of the text, the record all of it from the end of the run on, until an
    // edit: then the record holds what the box shows.
    constexpr qsizetype kShown = 64 * 1024;
    EXPECT_EQ(field->text().size(), kShown);
    EXPECT_EQ(field->text().toLatin1().toStdString(), data.substr(data.size() - kShown));
    EXPECT_TRUE(WeightFieldText(state()) == data);
    EXPECT_LE(state().txt_Stream.size(), std::size_t(kShown)) << "the text is held once, in stream";
    field->setFocus();
    field->end(false);
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, 'Z');
    click("cmd_Send");  // any event copies the edit in
    EXPECT_EQ(state().txt_Stream, data.substr(data.size() - kShown, kShown - 1) + "Z");
    click("cmd_Close");
    // The view labels got only what they can show.
    EXPECT_LE(widget<QLabel>("lbl_ASCII_Stream")->text().size(), 4096);
    EXPECT_LE(widget<QLabel>("lbl_Decimal_Stream")->text().size(), 4096);
}

}  // namespace
}  // namespace quelt::test
