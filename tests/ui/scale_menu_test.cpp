// The scale window as the main window has it: the Scale menu in its place and the menu bar still one
// row, Ctrl+K, the main window locked as while Sending for as long as the scale runs, and every way
// a run ends (Stop, the scale window's close, Close Port, the main window's close) giving the port
// back. Real timers: the run is the program's own.

#include <QMenuBar>

#include "scale_window_fixture.h"

namespace quelt::test {
namespace {

using ScaleMenu = WindowTest;

QWidget* ScaleWindowOf(QWidget* main) {
    return main->findChild<ScaleWindow*>("ScaleWindow");
}

TEST_F(ScaleMenu, TheScaleMenuStandsAfterStreamAndTheMenuBarStaysOneRowAtTheDesignsWidth) {
    showActive();
    const QList<QAction*> bar = window_->menuBar()->actions();
    QStringList names;
    for (QAction* a : bar) {
        names << a->menu()->objectName();
    }
    EXPECT_EQ(names, (QStringList{"Port_Menu", "Baud_Menu", "Parity_Menu", "Databits_Menu", "Stream_Menu",
                                  "Scale_Menu", "Help_Menu"}));
    // One row: every menu on the same line, the bar as wide as the client area of the design.
    const int top = window_->menuBar()->actionGeometry(bar.front()).top();
    for (QAction* a : bar) {
        EXPECT_EQ(window_->menuBar()->actionGeometry(a).top(), top) << a->text().toStdString();
        EXPECT_LE(window_->menuBar()->actionGeometry(a).right(), window_->menuBar()->width());
    }
    EXPECT_EQ(window_->menuBar()->width(), window_->centralWidget()->width());
    EXPECT_EQ(window_->menuBar()->heightForWidth(window_->centralWidget()->width()),
              window_->menuBar()->actionGeometry(bar.front()).height() +
                  2 * window_->menuBar()->actionGeometry(bar.front()).top());
    EXPECT_EQ(window_->centralWidget()->width(), TwipsToPixels(kClientWidthTwips, window_->logicalDpiX()));
}

TEST_F(ScaleMenu, CtrlKOpensTheScaleWindowWhichStaysNonModal) {
    showActive();
    QTest::keyClick(window_.get(), Qt::Key_K, Qt::ControlModifier);
    QWidget* scale = ScaleWindowOf(window_.get());
    ASSERT_NE(scale, nullptr);
    EXPECT_TRUE(scale->isVisible());
    EXPECT_TRUE(scale->isWindow());
    EXPECT_EQ(scale->windowTitle(), "QUELT Scale");
    EXPECT_EQ(scale->windowModality(), Qt::NonModal);
    // The main window still takes its input: Ctrl+A picks Custom.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QTest::keyClick(window_.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(state().StreamFormat, 99);
    // The menu item again shows the same window, not a second one.
    action("Scale_Answer")->trigger();
    EXPECT_EQ(window_->findChildren<ScaleWindow*>().size(), 1);
}

class ScaleRun : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        showActive();
        scale_ = window_->openScaleWindow();
        ASSERT_NE(scale_, nullptr);
    }
    template <class T = QWidget>
    T* in(const char* name) const {
        T* w = scale_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void startSics() {
        auto* protocol = in<QComboBox>("cbo_Protocol");
        protocol->setCurrentIndex(protocol->findText("sics", Qt::MatchStartsWith));
        in<QPushButton>("cmd_Start")->click();
        ASSERT_TRUE(scale_->running()) << in<QLabel>("lbl_Message")->text().toStdString();
    }
    std::string ask(const std::string& command) {
        com1_.readAvailable();
        EXPECT_EQ(com1_.writeSome(command), command.size());
        std::string got;
        waitFor([&] {
            got += com1_.readAvailable();
            return got.ends_with("\r\n");
        });
        return got;
    }
    // Locked as while Sending: both start buttons, the five setting menus and the interval; Close
    // Port ready; the file name free.
    void expectLockedAsWhileSending() {
        EXPECT_FALSE(widget("cmd_Send")->isEnabled());
        EXPECT_FALSE(widget("cmd_Receive")->isEnabled());
        EXPECT_TRUE(widget("cmd_Close")->isEnabled());
        EXPECT_FALSE(widget("txt_Time")->isEnabled());
        EXPECT_TRUE(widget("txtFileName")->isEnabled());
        for (const char* m : {"Port_Menu", "Baud_Menu", "Parity_Menu", "Databits_Menu", "Stream_Menu"}) {
            EXPECT_FALSE(menuAction(m)->isEnabled()) << m;
        }
        EXPECT_TRUE(menuAction("Help_Menu")->isEnabled());
        EXPECT_TRUE(menuAction("Scale_Menu")->isEnabled());
    }
    void expectIdle() {
        EXPECT_EQ(state().mode, Mode::Idle);
        EXPECT_TRUE(widget("cmd_Send")->isEnabled());
        EXPECT_FALSE(widget("cmd_Close")->isEnabled());
        EXPECT_TRUE(menuAction("Port_Menu")->isEnabled());
        EXPECT_FALSE(comm_->portOpen());
    }
    QLabel* message() const { return in<QLabel>("lbl_Message"); }

    ScaleWindow* scale_ = nullptr;
};

TEST_F(ScaleRun, WhileTheScaleRunsTheMainWindowIsLockedAsWhileSendingAndStopGivesThePortBack) {
    startSics();
    expectLockedAsWhileSending();
    EXPECT_EQ(state().mode, Mode::Answering);
    EXPECT_EQ(ask("SI\r\n"), "S S       0.00 lb\r\n");
    in<QPushButton>("cmd_Stop")->click();
    ASSERT_TRUE(waitFor([&] { return !scale_->running(); }));
    expectIdle();
    EXPECT_TRUE(message()->text().startsWith("ended by Stop after"));
}

TEST_F(ScaleRun, ClosePortInTheMainWindowEndsTheScalesRun) {
    startSics();
    click("cmd_Close");
    ASSERT_TRUE(waitFor([&] { return !scale_->running(); }));
    expectIdle();
    EXPECT_TRUE(message()->text().startsWith("ended by Close Port after")) << message()->text().toStdString();
    EXPECT_TRUE(in("cmd_Start")->isEnabled());
    EXPECT_TRUE(in("cbo_Protocol")->isEnabled());
}

TEST_F(ScaleRun, ClosingTheScaleWindowEndsItsRunFirst) {
    startSics();
    scale_->close();
    EXPECT_FALSE(scale_->running());
    expectIdle();
}

TEST_F(ScaleRun, ClosingTheMainWindowClosesTheScaleWindowAndEndsItsRun) {
    startSics();
    window_->close();
    EXPECT_FALSE(scale_->isVisible());
    EXPECT_FALSE(scale_->running());
    EXPECT_FALSE(comm_->portOpen());
    EXPECT_TRUE(form_->unloaded());
}

TEST_F(ScaleRun, TheScaleAnswersOnThePortAndLineTheMainWindowSelected) {
    action("Port_2")->trigger();
    action("Baud_9600")->trigger();
    action("Parity_Even")->trigger();
    action("Databits_7")->trigger();
    ASSERT_TRUE(waitFor([&] { return in<QLabel>("lbl_Line")->text().contains("COM 2"); }));
    EXPECT_TRUE(in<QLabel>("lbl_Line")->text().contains("at 9600,E,7,1"))
        << in<QLabel>("lbl_Line")->text().toStdString();
    auto* protocol = in<QComboBox>("cbo_Protocol");
    protocol->setCurrentIndex(protocol->findText("nci", Qt::MatchStartsWith));
    in<QPushButton>("cmd_Start")->click();
    ASSERT_TRUE(scale_->running());
    EXPECT_EQ(comm_->commPort(), 2);
    EXPECT_EQ(comm_->settings(), "9600,E,7,1");
    EXPECT_EQ(scale_->session()->engine().config().dataBits, 7);
    com2_.readAvailable();
    ASSERT_EQ(com2_.writeSome("W"), 1u);
    std::string got;
    ASSERT_TRUE(waitFor([&] { return (got += com2_.readAvailable()).ends_with("\x03"); }));
    EXPECT_EQ(got, "\n000.00lb\r\n2p0\r\x03");
}

TEST_F(ScaleRun, StartIsRefusedWhileTheMainWindowSendsAndThePortIsLeftAlone) {
    click("cmd_Send");
    ASSERT_TRUE(state().sending());
    in<QPushButton>("cmd_Start")->click();
    EXPECT_FALSE(scale_->running());
    EXPECT_EQ(message()->text(), "COM 1 is in use: Send runs in the main window");
    EXPECT_TRUE(state().sending());
    EXPECT_TRUE(comm_->portOpen());
    click("cmd_Close");
}

}  // namespace
}  // namespace quelt::test
