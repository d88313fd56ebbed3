// The window's focus and closing: a command that disables the focused button hands the focus on to
// the button wanted next, and a close from the window system goes through while a box is open,
// closing the box and completing the log block as any close does.

#include <qpa/qwindowsysteminterface.h>

#include <QElapsedTimer>
#include <fstream>
#include <sstream>

#include "window_fixture.h"

namespace quelt::test {
namespace {

using FocusCloseTest = WindowTest;

TEST_F(FocusCloseTest, SpaceOnTheFocusedButtonMovesTheFocusToTheNextCommand) {
    showActive();
    auto* chkTime = widget<QAbstractButton>("chk_Time");
    ASSERT_EQ(QApplication::focusWidget(), widget("cmd_Send"));
    auto space = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); };

    space();
    ASSERT_TRUE(state().sending());
    EXPECT_EQ(QApplication::focusWidget(), widget("cmd_Close"));
    space();  // a second Space ends the run instead of switching the time stamp on
    EXPECT_FALSE(state().sending());
    EXPECT_EQ(QApplication::focusWidget(), widget("cmd_Send"));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), widget("cmd_Receive"));
    space();
    ASSERT_TRUE(state().receiving());
    EXPECT_EQ(QApplication::focusWidget(), widget("cmd_Close"));
    space();
    EXPECT_FALSE(state().receiving());
    EXPECT_EQ(QApplication::focusWidget(), widget("cmd_Send"));
    EXPECT_FALSE(chkTime->isChecked());
    EXPECT_EQ(state().chk_Time, 0);
}

TEST_F(FocusCloseTest, WhileABoxIsOpenTheWindowTakesNoInput) {
    showActive();
    action("Help_Sending")->trigger();
    ASSERT_TRUE(waitFor([] { return OpenBox() != nullptr; }));
    QTest::mouseClick(widget<QAbstractButton>("cmd_Send"), Qt::LeftButton);
    auto* field = widget<QLineEdit>("txt_Stream");
    QTest::keyClick(field, Qt::Key_X);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);  // the Custom shortcut
    EXPECT_FALSE(state().sending());
    EXPECT_EQ(field->text(), "123456");
    EXPECT_EQ(state().StreamFormat, 0);

    OpenBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitFor([] { return OpenBox() == nullptr; }));
    click("cmd_Send");
    EXPECT_TRUE(state().sending());
    click("cmd_Close");
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

enum class Box { Help, Error };
struct CloseCase {
    const char* name;
    Box box;
    bool receiving;
    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class CloseWithBoxTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    // The close a window manager asks for, delivered as the platform delivers it.
    void closeByWindowSystem() {
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
            window_->windowHandle());
    }
};

TEST_P(CloseWithBoxTest, ClosesTheBoxAndUnloads) {
    const CloseCase c = GetParam();
    showActive();
    const std::string log = logDir_.path().toStdString() + "/logfile.txt";
    if (c.receiving) {
        click("cmd_Receive");
        ASSERT_TRUE(state().receiving());
        ASSERT_EQ(com1_.writeSome("W42"), 3u);
        ASSERT_TRUE(waitFor([&] { return state().stream == "W42"; }));
    }
    // Shown from the event loop: a box that runs its own loop would otherwise hold this test.
    QTimer::singleShot(0, window_.get(), [this, c] {
        if (c.box == Box::Help) {
            action("Help_Custom")->trigger();
        } else {  // a run whose log cannot be opened (after the one receiving, if any)
            if (c.receiving) {
                click("cmd_Close");
            }
            type("txtFileName", "no/such/directory/x.txt");
            click("cmd_Receive");
        }
    });
    bool asked = false;
    QElapsedTimer clock;
    clock.start();
    const bool closed = waitFor(
        [&] {
            if (!asked && OpenBox() != nullptr) {
                asked = true;
                closeByWindowSystem();
            }
            if (clock.elapsed() > 3000 && OpenBox() != nullptr) {
                OpenBox()->done(0);  // the close was refused: let the test end
            }
            return asked && form_->unloaded() && OpenBox() == nullptr;
        },
        6000);
    EXPECT_TRUE(asked) << "no box was shown";
    EXPECT_TRUE(closed) << "the close was dropped while the box was open";
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(comm_->portOpen());
    if (c.receiving) {
        const std::string text = ReadAll(log);
        EXPECT_NE(text.find("W42"), std::string::npos);
        EXPECT_NE(text.find("Closed  "), std::string::npos) << "the block is complete";
    }
}

INSTANTIATE_TEST_SUITE_P(Boxes, CloseWithBoxTest,
                         ::testing::Values(CloseCase{"HelpIdle", Box::Help, false},
                                           CloseCase{"HelpReceiving", Box::Help, true},
                                           CloseCase{"ErrorIdle", Box::Error, false},
                                           CloseCase{"ErrorAfterARun", Box::Error, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelt::test
