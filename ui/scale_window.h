#pragma once
// The scale window, "QUELT Scale": the program answers a host as a scale indicator on the port the
// main window has selected, with the weight in the user's hands. It runs the same session as
// `quelt scale` (session/scale_session.h) over the port the form lends it (ui/lent_line.h); while it
// runs the main window is locked as while Sending. The indicator's setup, its display, the weight
// with the front panel's keys, the faults and the script, the traffic on the line, and Start and
// Stop with the count of the host's commands.

#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/form.h"
#include "scale/script.h"
#include "session/scale_session.h"
#include "session/scale_setup.h"
#include "ui/number_box.h"
#include "ui/scale_traffic.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;

namespace quelt {

class ElidedLabel;
class LentLine;
class ScaleDisplay;
class ScriptLoader;
class TrafficPanel;

// What the window's runs take their time from. Empty members take the real ones: the steady clock
// and the toolkit's timers.
struct ScaleWindowEnvironment {
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<std::unique_ptr<SessionTimers>()> timers;
};

class ScaleWindow : public QWidget {
    Q_OBJECT
public:
    // `pass` runs a handler of `form` in the main window's pass (copy in, handler, show), so that
    // the main window shows the locks the loan of the port sets. `form` must outlive the window.
    ScaleWindow(Form1& form, Form1::EventPass pass, ScaleWindowEnvironment environment = {},
                QWidget* parent = nullptr);
    ~ScaleWindow() override;

    bool running() const;
    // Ends the run at once and gives the port back (the window's close, the main window's close).
    void endRun(const std::string& why);
    // Shows what changed: the display, the line, the counts, the traffic list, the script's step.
    // The window does it once the session has handled what the line carried, and twenty times a
    // second while it is shown, for a display that settles with time.
    void refresh();

    // The last run's session (nullptr before the first) and its traffic, for a look from outside.
    const ScaleSession* session() const { return session_.get(); }
    const ScaleTraffic& traffic() const { return traffic_; }
    // The script read and accepted, ready to run.
    const std::vector<scale::TimedStep>& script() const { return script_; }

    static constexpr int kRefreshMs = 50;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildSetup();
    QWidget* buildWeight();
    QWidget* buildFaults();
    QWidget* buildScript();
    QWidget* buildTraffic();
    QWidget* buildRunRow();

    IndicatorSetup setup() const;
    std::string lineSettings() const;
    void setupChanged();
    void showLine();
    void showCounts();
    void setRunning(bool running);

    void start();
    void stop();
    void runEnded();
    void say(const std::string& text);
    void showMessage(const QString& text);
    void refreshSoon();
    scale::Millis sessionTime() const;

    std::int64_t weightCounts() const;
    void weightFromBox();
    void weightFromSlider(int counts);
    void applyWeight(std::int64_t counts);
    void applyStep(const std::string& words, bool note = true);
    void pressKey(scale::PanelKey key);
    void motionToggled(bool on);
    void overloadToggled(bool on);

    void openScript();
    void loadScript(const QString& path);
    void runScript();
    void stopScript();
    void showScriptStep();

    Form1& form_;
    Form1::EventPass pass_;
    ScaleWindowEnvironment environment_;

    std::unique_ptr<ScaleSession> session_;
    LentLine* line_ = nullptr;  // the session's line while it has one
    bool lent_ = false;         // the form lent the port to this window's run, and it has not gone back
    ScaleTraffic traffic_;
    TrafficPanel* trafficPanel_ = nullptr;
    QTimer* refresh_ = nullptr;
    std::optional<scale::Reading> preview_;  // the display while stopped: the weight to start with

    // Setup.
    QComboBox* protocol_ = nullptr;
    QComboBox* mode_ = nullptr;
    QSpinBox* rate_ = nullptr;
    QComboBox* unit_ = nullptr;
    QSpinBox* decimals_ = nullptr;
    QComboBox* increment_ = nullptr;
    QDoubleSpinBox* capacity_ = nullptr;
    QCheckBox* upperCase_ = nullptr;
    QLabel* lineInfo_ = nullptr;
    // Display and weight.
    ScaleDisplay* display_ = nullptr;
    DecimalBox* weight_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* zero_ = nullptr;
    QPushButton* tare_ = nullptr;
    QPushButton* clearTare_ = nullptr;
    QPushButton* print_ = nullptr;
    QCheckBox* motion_ = nullptr;
    QCheckBox* overload_ = nullptr;
    // Faults and script.
    QTabWidget* tabs_ = nullptr;
    std::vector<QWidget*> faultControls_;
    QPushButton* scriptOpen_ = nullptr;
    QPushButton* scriptRun_ = nullptr;
    QPushButton* scriptStop_ = nullptr;
    QLabel* scriptFile_ = nullptr;
    QLabel* scriptStep_ = nullptr;
    // The run.
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* status_ = nullptr;
    ElidedLabel* message_ = nullptr;

    // The script: its file, its read, and its steps once read and accepted.
    std::string scriptPath_;
    ScriptLoader* scriptLoader_ = nullptr;
    std::vector<scale::TimedStep> script_;
    bool scriptRunning_ = false;
    scale::Millis scriptStart_{0};
    QString shownLine_;
    bool refreshPosted_ = false;
};

}  // namespace quelt
