#pragma once
// The one window, Form1. Every event takes one pass: the user's edits are copied into the
// record, the core's handler runs, and what the handler changed is shown.

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/form.h"
#include "ui/window_builder.h"

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QMessageBox;
class QTimer;

namespace quelt {

class ClockLabel;
class ReaderWindow;
class ScaleWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Runs the form's Load before it returns, so the window is ready before it is first shown.
    // `form` must outlive the window.
    explicit MainWindow(Form1& form, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Centres the window on its screen and shows it.
    void showCentred();
    // The Scale menu's "Answer as a Scale…": the scale window, made the first time, shown and raised.
    ScaleWindow* openScaleWindow();
    // The Scale menu's "Read a Scale…": the reader window, made the first time, shown and raised.
    ReaderWindow* openReaderWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <class Handler>
    void runHandler(Handler&& handler);
    void copyIn();
    void schedulePendingWork();
    void copyInInputs();
    void push(bool all);
    void pushCaption(QLabel* label, const std::string& text, std::string& shown);
    bool pushViewCaption(QLabel* label, const std::string& text, std::string& shown);
    void pushStreamText(bool all);
    void pushEnabled(bool all);
    void pushTimer();
    void refreshWithin(qint64 ms);
    void pushValidity(bool all);
    void pushStatus();
    void showNextError();
    void showHelp(std::size_t index);
    void openBox(QMessageBox* box);
    void keepFocus(QWidget* focused);
    void bindMenus();
    void buildLockTable();
    QWidget* control(const char* name) const;

    // One control or menu action and the flag of the record that enables it, paired once.
    struct Lock {
        QWidget* widget = nullptr;
        QAction* action = nullptr;
        QMenu* menu = nullptr;
        bool EnabledFlags::*flag = nullptr;  // a menu flag, or a button's or box's own flag
        int port = -1;                       // Port_1 ... Port_4: also its probe result (0 ... 3)
        bool shown = true;
    };

    Form1& form_;
    QHash<QString, QWidget*> controls_;
    std::vector<BuiltMenu> menus_;
    std::vector<Lock> locks_;
    QTimer* timer_ = nullptr;
    QTimer* refresh_ = nullptr;
    QLabel* statusPort_ = nullptr;
    QLabel* statusSkipped_ = nullptr;
    QWidget* cmdSend_ = nullptr;
    QWidget* cmdReceive_ = nullptr;
    QWidget* cmdClose_ = nullptr;
    QLineEdit* txtStream_ = nullptr;
    QLineEdit* txtTime_ = nullptr;
    QLineEdit* txtIncAmount_ = nullptr;
    QLineEdit* txtFileName_ = nullptr;
    QAbstractButton* chkTime_ = nullptr;
    QAbstractButton* optStandard_ = nullptr;
    QAbstractButton* optSpace_ = nullptr;
    QAbstractButton* optZero_ = nullptr;
    QLabel* lblDataStream_ = nullptr;
    QLabel* lblCom_ = nullptr;
    QLabel* lblDetails_ = nullptr;
    ClockLabel* lblTime_ = nullptr;
    QLabel* lblAscii_ = nullptr;
    QLabel* lblDecimal_ = nullptr;

    // What the widgets show, to push only what changed.
    struct Shown {
        std::string lbl_Data_Stream, lbl_Com, lbl_Details, lbl_Time;
        std::string lbl_ASCII_Stream, lbl_Decimal_Stream;  // the prefix handed to the label
        std::uint64_t streamRevision = 0;
        bool receiving = false;
        std::chrono::steady_clock::time_point timerDue = std::chrono::steady_clock::time_point::min();
        std::array<std::string, 4> portProblem;
        bool timeValid = true, incValid = true;
        std::int16_t statusComPort = 0;  // the port status as last shown
        std::string statusDevice;
        std::int64_t skipped = -1;
        std::int64_t missed = -1;
    } shown_;
    QElapsedTimer streamSetClock_;
    QElapsedTimer statusClock_;
    QElapsedTimer viewsSetClock_;
    bool streamEdited_ = false;
    bool inputsChanged_ = true;
    bool pendingWorkQueued_ = false;

    std::deque<QString> errors_;
    bool errorBoxOpen_ = false;
    std::vector<QPointer<QMessageBox>> boxes_;  // the boxes open now, the newest last
    std::vector<QAction*> portItems_;           // Port_1 ... Port_4
    QPointer<ScaleWindow> scaleWindow_;
    QPointer<ReaderWindow> readerWindow_;
};

}  // namespace quelt
