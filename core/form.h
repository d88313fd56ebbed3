#pragma once
// Form1: the main window's behaviour as plain code. Every handler reads and writes `state`; the
// window copies user input into it before a handler and shows what changed after it.
//
// No handler throws. A failure the window must tell the user about (a port that will not open, a
// log that cannot be written, a port lost in the middle of a run) leaves the window in a sane mode
// and one message in state.error.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/form_state.h"
#include "log/receive_log.h"
#include "log/receive_log_run.h"
#include "log/time_text.h"
#include "serial/comm_control.h"
#include "serial/line_settings.h"

namespace quelt {

using Clock = std::function<LocalTime()>;
// The monotonic clock the ticks are due by; std::chrono::steady_clock when empty. Tests may swap it.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
// Opens the log of a receive run (throws LogError); the default opens a ReceiveLogRun. Tests may swap it.
using LogOpener = std::function<std::unique_ptr<ReceiveLog>(const std::string& path)>;

class Form1 {
public:
    // `comm` must outlive the form. The constructor binds comm.onComm and comm.onPortLost to
    // MSComm1_OnComm and MSComm1_PortLost, once; the destructor unbinds them.
    Form1(CommControl& comm, Clock clock, std::string logDirectory, LogOpener openLog = {},
          SteadyClock steady = {});
    ~Form1();
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;

    FormState state;

    // An owner that copies its inputs into the record before a handler and shows the record after
    // it (the window) wraps the control's events in that same pass here. The receive poll of OnComm
    // runs without it: it only appends to stream, which the next tick shows.
    using EventPass = std::function<void(const std::function<void()>& handler)>;
    void setEventPass(EventPass pass);
    // Called when the control's event ends a quiet wait of the tick (FormState::Timer1_quiet), so
    // that the owner re-arms its timer at the record's interval. It runs outside any pass.
    void setTimerWake(std::function<void()> wake);
    // The owner's inputs changed outside a handler (the user edited the weight box): the tick that
    // shows the change should not wait.
    void wakeTimer();
    // Whether the owner shows the clock label (the window does, a run with no window does not). A
    // quiet tick waits for the next change of its text only when it is shown; otherwise until the
    // log has something to do, or something arrives.
    void setClockShown(bool shown);
    // A line that the user named on the command line, not by a COM number (a run with no window),
    // is named in the messages as given ("/dev/ttyUSB0", "tcp:10.0.0.5:4001"): "Cannot open
    // /dev/ttyUSB0: ...", not "Cannot open COM 1 (/dev/ttyUSB0): ...". Empty, as in the window: by
    // its COM number and device.
    void setLineName(std::string name) { lineName_ = std::move(name); }

    void Form_Load();
    // Releases the port and completes the log block; afterwards every handler does nothing.
    void Form_Unload();
    void cmd_Send_Click();
    void cmd_Receive_Click();
    void cmd_Close_Click();
    void Timer1_Timer();
    void MSComm1_OnComm();
    // The control lost its device while open.
    void MSComm1_PortLost(const std::string& reason);

    // The scale window borrows the port for its run. LendPort opens the port as Send does, with the
    // COM number and line settings the window has selected, and puts the window in Answering; from
    // then on the control's event goes to the loan instead of the receive poll. It returns why the
    // port cannot be lent (the window is not Idle, or the port will not open) and leaves the window
    // as it was. ReturnPort ends the loan from the borrower's side: the port closes and the window
    // goes back to Idle. Close Port, the window's close and a lost device end it from this side:
    // the loan hears onEnd or onLost first, while the port is still open, and must not use it
    // from then on.
    struct PortLoan {
        std::function<void()> onComm;                           // a character arrived
        std::function<void(const std::string& why)> onEnd;      // "Close Port", "the window's close"
        std::function<void(const std::string& reason)> onLost;  // the device went away
    };
    std::optional<std::string> LendPort(PortLoan loan);
    void ReturnPort();
    // The control while it is lent; nullptr otherwise.
    CommControl* lentPort();

    void Port_Click(std::int16_t n);                                  // Port_1 ... Port_4
    void LineSetting_Click(LineField field, std::string_view value);  // Baud_*, Parity_*, Databits_*
    void Stream_Click(std::int16_t formatCode);                       // SelectFormat

    // After Close Port ends a long receive run, the copy of its views into the log goes on a slice
    // at a time: an owner with an event loop calls doPendingWork() between events while
    // hasPendingWork(). Receive and Form_Unload finish what is left at once.
    bool hasPendingWork() const;
    void doPendingWork();
    // True while the pending work is only the log's sync to the disk, which goes on beside the
    // event loop: the owner may look at it every few milliseconds instead of on every turn.
    bool pendingWorkWaits() const;

    // True once Form_Unload ran: the window is closing and every handler does nothing.
    bool unloaded() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    void sendDueStream(TimePoint now);
    void sendOneStream();
    void scheduleAfterTick(TimePoint now, const LocalTime& shownTime);
    void dueEvery(TimePoint now, int ms);
    void dueAt(TimePoint due);
    void setMode(Mode mode);
    void showPort();
    void endRun(bool portAlreadyGone);
    void recallLoan(const std::string& why, bool lost);
    void undoStart();
    void closeLogFile();
    void completePendingWork();
    void completePendingCopy();
    void logFinishFailed(const std::exception& e);
    enum class LogFeed { Shown, Arrived };
    void feedLog(LogFeed feed);
    void portLost(const std::string& reason);
    void drainIntoStream();
    void streamReplaced();
    void followStreamInField();
    void readInterval();
    void setTimerInterval(int ms);
    void restartTimer(int ms);
    void addError(const std::string& message);
    std::string portName() const;
    bool closePortQuietly();

    struct Impl;
    std::unique_ptr<Impl> d_;
    CommControl& comm_;
    Clock clock_;
    SteadyClock steady_;
    std::string logDirectory_;
    std::string lineName_;
};

}  // namespace quelt
