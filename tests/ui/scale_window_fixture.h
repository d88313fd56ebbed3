#pragma once
// The scale window over real parts: the main window's form and serial control on pseudo-terminals,
// a host on the far end of COM 1, and the run's clock and timers in the test's hands, so that
// motion, delays and hang-ups are tested at the times they happen without waiting for them.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "tests/session/session_fixture.h"
#include "ui/scale_display.h"
#include "ui/scale_window.h"
#include "window_fixture.h"

namespace quelt::test {

using namespace std::chrono_literals;

class ScaleWindowTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        openScale();
    }
    void TearDown() override {
        scale_.reset();
        timers_ = nullptr;
        WindowTest::TearDown();
    }

    // The scale window on its own, its form's handlers called directly, its clock from 0.
    void openScale() {
        scale_.reset();
        clock_.set(0ms);
        ScaleWindowEnvironment environment;
        environment.clock = clock_.reader();
        environment.timers = [this] {
            auto timers = std::make_unique<ManualTimers>(clock_);
            timers_ = timers.get();
            timers->onGone = [this] { timers_ = nullptr; };
            return std::unique_ptr<SessionTimers>(std::move(timers));
        };
        scale_ = std::make_unique<ScaleWindow>(
            *form_, [](const std::function<void()>& handler) { handler(); }, environment);
        scale_->show();
    }

    template <class T = QWidget>
    T* in(const char* name) const {
        T* w = scale_->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A click, then what it left for the event loop (the end of a run is told from there).
    void press(const char* button) {
        in<QPushButton>(button)->click();
        settle();
    }
    void settle() {
        if (timers_ != nullptr)
            timers_->runPosted();
    }

    // Chooses the protocol by the name quelt scale gives it.
    void choose(const char* protocol) {
        auto* box = in<QComboBox>("cbo_Protocol");
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i).startsWith(QLatin1String(protocol) + QLatin1Char(' '))) {
                box->setCurrentIndex(i);
                return;
            }
        }
        ADD_FAILURE() << "no protocol " << protocol;
    }

    void start(const char* protocol = "sics") {
        choose(protocol);
        press("cmd_Start");
        ASSERT_TRUE(scale_->running()) << in<QLabel>("lbl_Message")->text().toStdString();
        com1_.readAvailable();
    }

    const ScaleSession& session() const { return *scale_->session(); }
    scale::Reading reading() const { return session().engine().Read(session().now()); }

    // Moves the run's clock to `at`, firing what is due on the way.
    void until(std::chrono::milliseconds at) { timers_->runUntil(at); }

    // The host's bytes reach the scale at `at`; returns once the scale has taken them.
    void host(std::chrono::milliseconds at, const std::string& bytes) {
        until(at);
        const std::size_t before = hostBytes();
        ASSERT_EQ(com1_.writeSome(bytes), bytes.size());
        ASSERT_TRUE(waitFor([&] { return hostBytes() >= before + bytes.size(); })) << bytes;
        timers_->runPosted();
    }
    // What the host has read once `done` holds for it (or the wait gives up).
    std::string hostReads(const std::function<bool(const std::string&)>& done, int ms = 5000) {
        waitFor(
            [&] {
                got_ += com1_.readAvailable();
                return done(got_);
            },
            ms);
        return std::exchange(got_, {});
    }
    // The host's read of one reply that ends with `end`.
    std::string reply(const std::string& end = "\r\n") {
        return hostReads(
            [&](const std::string& got) { return got.size() >= end.size() && got.ends_with(end); });
    }
    // Everything that arrives within a short look.
    std::string nothingMore(int ms = 150) {
        return hostReads([](const std::string&) { return false; }, ms);
    }
    std::string ask(std::chrono::milliseconds at, const std::string& command,
                    const std::string& end = "\r\n") {
        host(at, command);
        return reply(end);
    }

    // Accepts a file dialog with `path` chosen, as its Open or Save button does.
    static void Choose(QFileDialog* dialog, const QString& path) {
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    }

    // The script file picked in the dialog, as a user picks it.
    void pickScript(const QString& path) {
        in<QTabWidget>("tab_Actions")->setCurrentIndex(1);
        press("cmd_ScriptOpen");
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(
            waitFor([&] { return (dialog = scale_->findChild<QFileDialog*>("ScriptDialog")) != nullptr; }));
        Choose(dialog, path);
    }

    std::size_t hostBytes() const {
        std::size_t n = 0;
        for (const TrafficEntry& e : scale_->traffic().entries()) {
            n += e.source == TrafficSource::kHost ? e.bytes.size() : 0;
        }
        return n;
    }

    ManualClock clock_;
    ManualTimers* timers_ = nullptr;
    std::unique_ptr<ScaleWindow> scale_;
    std::string got_;
};

}  // namespace quelt::test
