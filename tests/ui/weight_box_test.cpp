// The weight box holding only the end of a long text: what the box shows after an edit is exactly
// what the record holds from then on, and the tooltip says so before the edit. Each kind of edit,
// in Idle and while Receiving, through the real widget.

#include <QClipboard>

#include "window_fixture.h"

namespace quelt::test {
namespace {

enum class Edit { SelectAllAndType, PasteAtTheEnd, KeyAtTheEnd };
struct EditCase {
    const char* name;
    Edit edit;
    bool receiving;
    friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class WeightBoxTest : public WindowTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(WeightBoxTest, TheRecordHoldsWhatTheBoxShowsAfterAnEdit) {
    const EditCase c = GetParam();
    showActive();
    // 70 000 bytes whose head differs from their tail.
    std::string data;
    for (int i = 0; data.size() < 70000; ++i) {
        data += std::to_string(i) + ",";
    }
    data.resize(70000);
    click("cmd_Receive");
    std::size_t written = 0;
    // Until a tick has followed the last character too: Close Port gives the box what the last
    // tick covered, and a character taken after it is in the stream alone.
    ASSERT_TRUE(waitFor([&] {
        written += com1_.writeSome(std::string_view(data).substr(written));
        const std::string& field = state().txt_Stream;
        return state().stream == data && !field.empty() && data.size() >= field.size() &&
               data.compare(data.size() - field.size(), field.size(), field) == 0;
    }));
    auto* field = widget<QLineEdit>("txt_Stream");
    const qsizetype shown = c.receiving ? 512 : 65536;
    const QString tail = QString::fromLatin1(data.substr(data.size() - std::size_t(shown)).c_str());
    if (c.receiving) {  // the box is re-set at most every 50 ms: wait until it shows the very end
        ASSERT_TRUE(waitFor([&] { return field->text() == tail; }));
        // While receiving the record's field holds only an end of the stream: the whole text is in
        // stream, and the field gets it when the run ends.
        ASSERT_GE(state().txt_Stream.size(), std::size_t(shown));
        ASSERT_EQ(data.substr(data.size() - state().txt_Stream.size()), state().txt_Stream);
    } else {
        click("cmd_Close");
        ASSERT_TRUE(WeightFieldText(state()) == data);
    }
    ASSERT_EQ(field->text(), tail);
    EXPECT_EQ(field->toolTip(),
              QString("Shows the last %1 of 70000 characters; an edit replaces the whole text "
                      "with what the box shows")
                  .arg(shown));

    field->setFocus();
    QString expected;
    switch (c.edit) {
        case Edit::SelectAllAndType:
            field->selectAll();
            QTest::keyClicks(field, "42");
            expected = "42";
            break;
        case Edit::PasteAtTheEnd:
            QApplication::clipboard()->setText("<pasted>");
            field->end(false);
            QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            expected =
                QString::fromLatin1(data.substr(data.size() - std::size_t(shown)).c_str()) + "<pasted>";
            break;
        case Edit::KeyAtTheEnd:
            field->end(false);
            QTest::keyClick(field, Qt::Key_7);
            expected = tail + "7";
            break;
    }
    ASSERT_EQ(field->text(), expected);
    // The next pass takes the edit in; while Receiving that is Close Port, pressed before a tick
    // could show the stream in the box again.
    if (c.receiving) {
        widget<QAbstractButton>("cmd_Close")->click();
        ASSERT_FALSE(state().receiving());
    } else {
        action("Baud_9600")->trigger();
    }
    EXPECT_EQ(state().txt_Stream, expected.toStdString());
    EXPECT_EQ(field->text(), expected);
    EXPECT_TRUE(field->toolTip().isEmpty()) << field->toolTip().toStdString();

    // And from then on: one more key, a tick, a Send.
    field->setFocus();
    field->end(false);
    QTest::keyClick(field, Qt::Key_9);
    ASSERT_TRUE(waitFor([&] { return state().txt_Stream == (expected + "9").toStdString(); }, 3000))
        << state().txt_Stream.size() << " bytes in the record";
    click("cmd_Send");
    std::string received;
    EXPECT_TRUE(waitFor([&] {
        received += com1_.readAvailable();
        return received.find("\x02" + (expected + "9").toStdString() + "\r\n") != std::string::npos;
    }));
    click("cmd_Close");
}

INSTANTIATE_TEST_SUITE_P(Edits, WeightBoxTest,
                         ::testing::Values(EditCase{"SelectAllAndTypeIdle", Edit::SelectAllAndType, false},
                                           EditCase{"PasteAtTheEndIdle", Edit::PasteAtTheEnd, false},
                                           EditCase{"KeyAtTheEndIdle", Edit::KeyAtTheEnd, false},
                                           EditCase{"SelectAllAndTypeReceiving", Edit::SelectAllAndType,
                                                    true},
                                           EditCase{"PasteAtTheEndReceiving", Edit::PasteAtTheEnd, true},
                                           EditCase{"KeyAtTheEndReceiving", Edit::KeyAtTheEnd, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelt::test
