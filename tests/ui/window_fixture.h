#pragma once
// A whole window over real parts: the serial control on pseudo-terminals, the form with its log in a
// temporary directory, and the widgets on the offscreen platform.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/form.h"
#include "log/time_text.h"
#include "serial/mscomm.h"
#include "tests/serial/pty_pair.h"
#include "ui/main_window.h"

namespace quelt::test {

// The far end of a line, driven without blocking from the test's event loop.
class Line : public PtyPair {
public:
    Line() { ::fcntl(masterFd(), F_SETFL, ::fcntl(masterFd(), F_GETFL) | O_NONBLOCK); }
    const std::string& path() const { return slavePath(); }
    // Writes what the line takes now; returns the number of bytes written.
    std::size_t writeSome(std::string_view bytes) const {
        const ssize_t n = ::write(masterFd(), bytes.data(), bytes.size());
        return n > 0 ? std::size_t(n) : 0;
    }
    // Everything the window has written so far.
    std::string readAvailable() const {
        std::string out;
        char buf[4096];
        for (ssize_t n; (n = ::read(masterFd(), buf, sizeof buf)) > 0;) {
            out.append(buf, std::size_t(n));
        }
        return out;
    }
};

// COM 3 names no device, so its probe fails and its item is greyed out.
inline constexpr const char* kMissingDevice = "/nonexistent/quelt-tty3";

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { open(DefaultMap()); }
    void TearDown() override {
        window_.reset();
        form_.reset();
        comm_.reset();
    }

    ComMap DefaultMap() const {
        ComMap map;
        map.devices = {com1_.path(), com2_.path(), kMissingDevice, com4_.path()};
        return map;
    }

    void open(const ComMap& map) {
        window_.reset();
        form_.reset();
        comm_ = std::make_unique<MSComm>(map);
        form_ = std::make_unique<Form1>(*comm_, CurrentLocalTime, logDir_.path().toStdString());
        window_ = std::make_unique<MainWindow>(*form_);
    }

    // Shows the window and waits until it has the keyboard.
    void showActive() {
        window_->showCentred();
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    template <class T = QWidget>
    T* widget(const char* name) const {
        T* w = window_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QAction* action(const char* name) const {
        for (QAction* a : window_->findChildren<QAction*>(QLatin1String(name))) {
            if (a->menu() == nullptr) {
                return a;
            }
        }
        ADD_FAILURE() << "no action " << name;
        return nullptr;
    }
    QAction* menuAction(const char* name) const { return widget<QMenu>(name)->menuAction(); }

    void click(const char* button) { QTest::mouseClick(widget<QAbstractButton>(button), Qt::LeftButton); }

    // Runs the event loop until done() holds. Not QTest::qWaitFor: it sleeps 10 ms between turns,
    // which would starve the 1 ms tick and make a receive run look ten times slower than it is.
    static bool waitFor(const std::function<bool()>& done, int ms = 10000) {
        if (done())
            return true;
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer check;
        check.setInterval(2);
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done() || clock.elapsed() > ms)
                loop.quit();
        });
        check.start();
        loop.exec();
        return done();
    }

    // Sets a text box as the user would, by typing.
    void type(const char* box, const QString& text) {
        auto* edit = widget<QLineEdit>(box);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        for (QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(edit, c.toLatin1());
            } else {  // beyond what QTest can map to a key: the text event a keyboard layout would give
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QApplication::sendEvent(edit, &press);
            }
        }
    }

    FormState& state() const { return form_->state; }

    Line com1_, com2_, com4_;
    QTemporaryDir logDir_;
    std::unique_ptr<MSComm> comm_;
    std::unique_ptr<Form1> form_;
    std::unique_ptr<MainWindow> window_;
};

// What a modal message box showed before a test closed it.
struct SeenBox {
    bool seen = false;
    QString title, text, objectName;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton*>::size_type buttons = 0;
    bool okButton = false;
};

// The message box the window shows now, if any. The window's boxes are not the toolkit's modal
// widgets (the window refuses input itself), so they are found among the visible top levels.
inline QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Watches for the next message box; when `ready` holds (checked while the box is open), notes what
// it shows and presses its OK.
class ModalCloser {
public:
    explicit ModalCloser(std::function<bool()> ready = [] { return true; }) : ready_(std::move(ready)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }
    const SeenBox& seen() const { return seen_; }
    std::function<void()> whileOpen;  // called on every poll while the box is up

private:
    void poll() {
        QMessageBox* box = OpenBox();
        if (box == nullptr || seen_.seen) {
            return;
        }
        if (whileOpen) {
            whileOpen();
        }
        if (!ready_()) {
            return;
        }
        seen_.seen = true;
        seen_.title = box->windowTitle();
        seen_.text = box->text();
        seen_.objectName = box->objectName();
        seen_.icon = box->icon();
        seen_.buttons = box->buttons().size();
        seen_.okButton = box->button(QMessageBox::Ok) != nullptr;
        timer_.stop();
        box->button(QMessageBox::Ok)->click();
    }

    std::function<bool()> ready_;
    QTimer timer_;
    SeenBox seen_;
};

}  // namespace quelt::test

// Failure messages show the text, not its UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
