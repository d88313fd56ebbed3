#include "core/form.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/lock_table.h"
#include "core/port_logic.h"
#include "core/stream_followers.h"
#include "encoding/failure.h"
#include "encoding/formats.h"
#include "encoding/number_text.h"
#include "encoding/weight_source.h"

namespace quelt {

namespace {

// The interval the tick accepts, in milliseconds: 0 would stop the timer for good, and the field is
// read into 16 bits.
constexpr std::int64_t kMinIntervalMs = 1;
constexpr std::int64_t kMaxIntervalMs = 32767;
// What start-up falls back to when the interval text is no number: the design text ".5".
constexpr int kDesignIntervalMs = 500;
// The step before any good step text has been read: the field's design text "1".
constexpr std::int32_t kDesignStep = 1;
// The end of the received text the weight field holds during a run: more than the box shows while
// Receiving (4 KiB), so that the box can tell that it shows only a part.
constexpr std::size_t kFieldKeepBytes = 8 * 1024;
// The end of the received text the field holds itself after the run, all a box shows; the rest of
// the field's text is stream's, which holds it anyway.
constexpr std::size_t kFieldEndBytes = 64 * 1024;
// The views a pass copies into the log after a long run: a few milliseconds of the kernel's copy.
constexpr std::uint64_t kFinishSliceBytes = 16 * 1024 * 1024;
// A receive run's text grows into room reserved when the run starts. The kernel gives a page of that
// room only once a byte lands on it, so the room costs no memory; what it saves is the growth of a
// long text, which holds the text twice while it copies it and touches each of its pages again.
constexpr std::size_t kReceiveRoomBytes = std::size_t{256} * 1024 * 1024;
// Where the address space or the system's overcommit refuses that much, less is reserved, down to this.
constexpr std::size_t kLeastReceiveRoomBytes = std::size_t{1} * 1024 * 1024;
// A quiet tick comes this long after the clock's second has turned, so that the wall clock, which
// the steady clock may run a little apart from, shows the new second by then.
constexpr std::chrono::milliseconds kClockSlack{2};

std::string ReasonOf(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e)) {
        return failure->reason();
    }
    return e.what();
}

void ReserveReceiveRoom(std::string& text) {
    for (std::size_t room = kReceiveRoomBytes; room >= kLeastReceiveRoomBytes && text.capacity() < room;
         room /= 2) {
        try {
            text.reserve(room);
        } catch (const std::bad_alloc&) {
            continue;  // the text grows as it would anyway
        } catch (const std::length_error&) {
            continue;
        }
        return;
    }
}

bool MenuOf(const EnabledFlags& e, LineField field) {
    switch (field) {
        case LineField::Baud:
            return e.Baud_Menu;
        case LineField::Parity:
            return e.Parity_Menu;
        case LineField::Databits:
            return e.Databits_Menu;
    }
    return false;
}

}  // namespace

struct Form1::Impl {
    LogOpener openLog;
    std::unique_ptr<ReceiveLog> log;  // the log slot: holds the file while Receiving
    std::string logPath;
    int lastGoodInterval = kDesignIntervalMs;
    std::int32_t lastGoodStep = kDesignStep;
    ViewFollower views;
    FieldFollower field;
    bool unloaded = false;
    EventPass pass;
    std::function<void()> wake;
    // The last run's log while the copy of its views goes on after Close Port, a slice a pass.
    std::unique_ptr<ReceiveLog> finishing;
    std::string finishingPath;
    // The scale window's hold on the port while Answering.
    std::optional<PortLoan> loan;
    // The send run's schedule: stream n is due at sendStart + n * sendInterval; sendDone of them
    // are behind it, sent or missed.
    std::chrono::steady_clock::time_point sendStart{};
    std::chrono::milliseconds sendInterval{0};
    std::int64_t sendDone = 0;
    // The period of the last due set at the record's interval; 0 when the last due was a deadline
    // of a send run or a quiet wait, so that the next period counts from its tick.
    int duePeriod = 0;
    bool clockShown = true;
};

Form1::Form1(CommControl& comm, Clock clock, std::string logDirectory, LogOpener openLog, SteadyClock steady)
    : d_(std::make_unique<Impl>()),
      comm_(comm),
      clock_(std::move(clock)),
      steady_(std::move(steady)),
      logDirectory_(std::move(logDirectory)) {
    if (!clock_) {
        clock_ = CurrentLocalTime;
    }
    if (!steady_) {
        steady_ = [] { return std::chrono::steady_clock::now(); };
    }
    d_->openLog = openLog ? std::move(openLog) : LogOpener([](const std::string& path) {
        return std::unique_ptr<ReceiveLog>(std::make_unique<ReceiveLogRun>(path));
    });
    comm_.onComm = [this] { MSComm1_OnComm(); };
    comm_.onPortLost = [this](const std::string& reason) {
        if (d_->pass) {
            d_->pass([this, &reason] { MSComm1_PortLost(reason); });
        } else {
            MSComm1_PortLost(reason);
        }
    };
}

void Form1::setEventPass(EventPass pass) {
    d_->pass = std::move(pass);
}

void Form1::setTimerWake(std::function<void()> wake) {
    d_->wake = std::move(wake);
}

void Form1::wakeTimer() {
    if (!state.Timer1_quiet) {
        return;
    }
    state.Timer1_quiet = false;
    restartTimer(state.Timer1_Interval);
    if (d_->wake) {
        d_->wake();
    }
}

void Form1::setClockShown(bool shown) {
    d_->clockShown = shown;
}

bool Form1::unloaded() const {
    return d_->unloaded;
}

Form1::~Form1() {
    comm_.onComm = nullptr;
    comm_.onPortLost = nullptr;
}

// ---- start-up and shut-down ---------------------------------------------------------------------

void Form1::Form_Load() {
    auto& s = state;
    s.Inc_Weight = 0;
    // The log slot is the Impl's file handle: reserved with the form, empty until a receive run.
    d_->log.reset();
    s.LogFileOpen = false;
    s.mode = Mode::Idle;
    Stream_Click(kFormatBasic);
    s.baud = "1200";
    s.parity = "N";
    s.databits = "8";
    for (std::int16_t n = 4; n >= 1; --n) {
        SelectPort(s, comm_, n);
    }
    setMode(Mode::Idle);  // Close Port disabled, the failed probes' items greyed
    showPort();
    // Start-up reads the interval into 32 bits; the tick narrows it to 16 bits from then on.
    const auto ms =
        RoundedNumberFromText(s.txt_Time, 3, kMinIntervalMs, std::numeric_limits<std::int32_t>::max());
    s.txt_Time_valid = ms.has_value();
    d_->lastGoodInterval = ms ? static_cast<int>(*ms) : kDesignIntervalMs;
    restartTimer(d_->lastGoodInterval);
}

void Form1::Form_Unload() {
    if (d_->unloaded) {
        return;
    }
    d_->unloaded = true;
    if (state.mode == Mode::Answering) {
        recallLoan("the window's close", false);
    }
    // Closing the window is never refused: every failure below becomes a message and the rest goes on.
    try {
        if (comm_.portOpen()) {
            comm_.setPortOpen(false);
        }
    } catch (const std::exception& e) {
        addError("Cannot close " + portName() + ": " + ReasonOf(e));
    }
    if (state.receiving()) {
        closeLogFile();
    }
    completePendingWork();
}

// ---- the three commands -------------------------------------------------------------------------

void Form1::cmd_Send_Click() {
    auto& s = state;
    if (d_->unloaded || !s.enabled.cmd_Send) {
        return;
    }
    setMode(Mode::Sending);
    try {
        OpenPort(s, comm_);
    } catch (const std::exception& e) {
        undoStart();
        addError("Cannot open " + portName() + ": " + ReasonOf(e));
        return;
    }
    // An interval typed since the last tick counts from now, not after the old one has run out:
    // stream n of the run is due n intervals after this moment.
    readInterval();
    setTimerInterval(d_->lastGoodInterval);
    d_->sendStart = steady_();
    d_->sendInterval = std::chrono::milliseconds(d_->lastGoodInterval);
    d_->sendDone = 0;
    d_->duePeriod = 0;
    s.Timer1_due = d_->sendStart + d_->sendInterval;
}

void Form1::cmd_Receive_Click() {
    auto& s = state;
    if (d_->unloaded || !s.enabled.cmd_Receive) {
        return;
    }
    // The last run's block is complete before a new one begins, in this file or any other; its
    // sync to the disk may go on meanwhile.
    completePendingCopy();
    setMode(Mode::Receiving);

    // The port opens before the log gets its header and before stream is emptied, so that a port
    // that will not open leaves no half block in the file and the old stream in view.
    try {
        OpenPort(s, comm_);
    } catch (const std::exception& e) {
        undoStart();
        addError("Cannot open " + portName() + ": " + ReasonOf(e));
        return;
    }

    const std::string fileName = LogFileName(s.txtFileName);
    const std::string path = LogFilePath(logDirectory_, fileName);
    try {
        d_->log = d_->openLog(path);
    } catch (const std::exception& e) {
        d_->log.reset();
        undoStart();
        addError("Cannot open the receive log " + path + ": " + ReasonOf(e));
        return;
    }
    try {
        d_->log->begin(RunStamp(clock_()), s.lbl_Com, s.lbl_Details);
    } catch (const std::exception& e) {
        d_->log.reset();
        undoStart();
        addError("Cannot write the receive log " + path + ": " + ReasonOf(e));
        return;
    }
    s.FileName = fileName;
    d_->logPath = path;
    s.LogFileOpen = true;
    // The field of the last run is about to follow the new stream; its head goes with the old one.
    s.txt_Stream_head = 0;
    s.stream.clear();
    ReserveReceiveRoom(s.stream);
    streamReplaced();
    // The run's views live in its log from here on; the captions keep what the labels can show.
    d_->views.beginSpill();
    restartTimer(1);  // the first poll now, not when a long Idle interval runs out
}

void Form1::cmd_Close_Click() {
    if (d_->unloaded || !state.enabled.cmd_Close) {
        return;
    }
    if (state.mode == Mode::Answering) {
        recallLoan("Close Port", false);
    }
    endRun(false);
}

// ---- the scale window's loan of the port --------------------------------------------------------

std::optional<std::string> Form1::LendPort(PortLoan loan) {
    auto& s = state;
    if (d_->unloaded) {
        return std::string("The window is closing");
    }
    if (s.mode != Mode::Idle) {
        return "COM " + std::to_string(comm_.commPort()) +
               " is in use: " + (s.sending() ? "Send" : "Receive") + " runs in the main window";
    }
    setMode(Mode::Answering);
    try {
        OpenPort(s, comm_);
    } catch (const std::exception& e) {
        undoStart();
        return "Cannot open " + portName() + ": " + ReasonOf(e);
    }
    d_->loan = std::move(loan);
    return std::nullopt;
}

void Form1::ReturnPort() {
    if (state.mode != Mode::Answering) {
        return;
    }
    d_->loan.reset();
    if (d_->unloaded) {
        return;  // the unload closed the port
    }
    endRun(false);
}

CommControl* Form1::lentPort() {
    return state.mode == Mode::Answering && d_->loan ? &comm_ : nullptr;
}

// The borrower hears that its loan ends, while the port is still open; from then on it has none.
void Form1::recallLoan(const std::string& why, bool lost) {
    std::optional<PortLoan> loan = std::move(d_->loan);
    d_->loan.reset();
    if (!loan) {
        return;
    }
    const auto& tell = lost ? loan->onLost : loan->onEnd;
    if (tell) {
        tell(why);
    }
}

// ---- the tick -----------------------------------------------------------------------------------

void Form1::Timer1_Timer() {
    auto& s = state;
    if (d_->unloaded) {
        return;
    }
    const TimePoint now = steady_();
    readInterval();

    bool tookNothing = true;
    if (s.receiving()) {
        setTimerInterval(1);
        const std::size_t before = s.stream.size();
        try {
            ReceivePoll(s, comm_);
        } catch (const std::exception& e) {
            portLost(ReasonOf(e));
        }
        tookNothing = s.stream.size() == before;
        if (s.receiving()) {
            followStreamInField();
        }
    } else {
        setTimerInterval(d_->lastGoodInterval);
    }

    const LocalTime time = clock_();
    s.lbl_Time = ClockText(time);
    s.TimeStream = s.chk_Time == 1 ? s.lbl_Time : std::string();

    if (s.sending()) {
        sendDueStream(now);
    }

    d_->views.refresh(s.stream, s.lbl_Decimal_Stream, s.lbl_ASCII_Stream);
    if (s.receiving()) {
        feedLog(LogFeed::Shown);
    }
    // Nothing was waiting, and every byte that arrives from now on raises the control's event: until
    // then the ticks would only move the clock, and let the log sync what it holds.
    s.Timer1_quiet = s.receiving() && tookNothing;

    s.ComSettings = BuildSettings(s.baud, s.parity, s.databits);
    s.lbl_Details = s.ComSettings;
    scheduleAfterTick(now, time);
}

// The stream of the latest deadline that has come: a late tick still sends the stream it is late
// for, and only a stream whose deadline the next one's has passed as well is missed. A tick ahead
// of its deadline (one the owner ran itself) sends the next stream all the same: every sending tick
// writes one stream.
void Form1::sendDueStream(TimePoint now) {
    const std::chrono::milliseconds interval(d_->lastGoodInterval);
    if (interval != d_->sendInterval) {
        // A new interval counts from this tick, as a timer given a new interval does.
        d_->sendStart = now - interval;
        d_->sendInterval = interval;
        d_->sendDone = 0;
    }
    std::int64_t next = d_->sendDone + 1;
    const auto elapsed = now - d_->sendStart;
    const std::int64_t passed = elapsed.count() > 0 ? elapsed / d_->sendInterval : 0;
    if (passed > next) {
        state.missedStreams += passed - next;
        next = passed;
    }
    d_->sendDone = next;
    sendOneStream();
}

// When the next tick is due: the next deadline of a send run; for a quiet receiving tick the next
// change of the clock's text (when it is shown), or else the log's next sync; otherwise one interval
// of the record after the tick before.
void Form1::scheduleAfterTick(TimePoint now, const LocalTime& shownTime) {
    auto& s = state;
    if (s.sending()) {
        d_->duePeriod = 0;
        s.Timer1_due = d_->sendStart + (d_->sendDone + 1) * d_->sendInterval;
        return;
    }
    if (s.receiving() && s.Timer1_quiet) {
        // The log's sync is not pressing: with a clock to show, the clock's next tick takes it.
        TimePoint due = kNoTick;
        if (d_->clockShown) {
            due = now + std::chrono::milliseconds(1000 - std::clamp(shownTime.millisecond, 0, 999)) +
                  kClockSlack;
        } else if (const auto sync = d_->log ? d_->log->syncDue() : std::nullopt) {
            due = *sync;
        }
        d_->duePeriod = 0;
        s.Timer1_due = due;
        return;
    }
    dueEvery(now, s.Timer1_Interval);
}

// One period after the last due while the period stays and the ticks keep up, so that a steady
// interval does not drift by the time each tick takes; from `now` otherwise, as a repeating timer
// given a new interval, or one late by more than its period, counts.
void Form1::dueEvery(TimePoint now, int ms) {
    const std::chrono::milliseconds period(std::max(ms, 1));
    TimePoint due = now + period;
    if (d_->duePeriod == ms && state.Timer1_due != kNoTick && state.Timer1_due + period > now) {
        due = state.Timer1_due + period;
    }
    d_->duePeriod = ms;
    state.Timer1_due = due;
}

void Form1::sendOneStream() {
    auto& s = state;
    if (s.txt_Stream_head > 0) {
        // The received text the field shares with stream becomes its own before stream is replaced.
        s.txt_Stream.insert(0, s.stream, 0, s.txt_Stream_head);
        s.txt_Stream_head = 0;
    }
    WeightInput in;
    in.mode = s.weightOption;
    in.stepText = s.txt_Inc_Amount;
    in.weightText = s.txt_Stream;
    in.incWeight = s.Inc_Weight;
    in.incAmount = d_->lastGoodStep;
    WeightResult r = UpdateWeight(in);
    s.txt_Inc_Amount_valid = r.stepValid;
    if (r.stepValid) {
        d_->lastGoodStep = r.incAmount;
    }
    s.Inc_Amount = r.incAmount;
    s.Inc_Weight = r.incWeight;
    s.StreamWeight = std::move(r.streamWeight);
    if (r.writesWeightField) {
        s.txt_Stream = s.StreamWeight;
        ++s.txt_Stream_revision;
        d_->field.fieldWritten();
    }

    s.stream = ComposeStream(s.StreamFormat, s.StreamWeight, s.TimeStream, s.txt_Stream);
    streamReplaced();
    try {
        if (comm_.output(s.stream) == OutputResult::Skipped) {
            ++s.skippedStreams;
        }
    } catch (const std::exception& e) {
        portLost(ReasonOf(e));
    }
}

void Form1::MSComm1_OnComm() {
    if (d_->unloaded) {
        return;
    }
    if (state.mode == Mode::Answering) {
        if (d_->loan && d_->loan->onComm) {
            d_->loan->onComm();
        }
        return;
    }
    wakeTimer();
    try {
        ReceiveArrived(state, comm_);
    } catch (const std::exception& e) {
        portLost(ReasonOf(e));
        return;
    }
    // The bytes are in the log before this returns, whenever the next tick comes to show them.
    if (state.receiving()) {
        feedLog(LogFeed::Arrived);
    }
}

void Form1::MSComm1_PortLost(const std::string& reason) {
    if (d_->unloaded) {
        return;
    }
    portLost(reason);
}

// ---- menus --------------------------------------------------------------------------------------

void Form1::Port_Click(std::int16_t n) {
    auto& s = state;
    if (d_->unloaded || n < 1 || n > 4 || !s.enabled.Port_Menu || !s.enabled.Port[n - 1]) {
        return;
    }
    SelectPort(s, comm_, n);
    setMode(s.mode);  // a failed probe greys the item out
    showPort();
}

void Form1::LineSetting_Click(LineField field, std::string_view value) {
    auto& s = state;
    if (d_->unloaded || !MenuOf(s.enabled, field)) {
        return;
    }
    // Only the menu's own values reach the fields, so the settings text is always one the control takes.
    const bool known =
        std::any_of(kLineSettingItems.begin(), kLineSettingItems.end(),
                    [&](const LineSettingItem& i) { return i.field == field && i.value == value; });
    if (known) {
        SelectLineSetting(s, field, value);
    }
}

void Form1::Stream_Click(std::int16_t formatCode) {
    auto& s = state;
    if (d_->unloaded || !s.enabled.Stream_Menu) {
        return;
    }
    const bool known = std::any_of(kStreamFormats.begin(), kStreamFormats.end(),
                                   [&](const StreamFormatItem& f) { return f.code == formatCode; });
    if (!known) {
        return;
    }
    s.StreamFormat = formatCode;
    s.lbl_Data_Stream = std::string(FormatLabel(formatCode));
}

// ---- ending a run -------------------------------------------------------------------------------

// Close Port, also when the port is gone: the log block is completed first, then the controls are
// unlocked and the port released.
void Form1::endRun(bool portAlreadyGone) {
    auto& s = state;
    if (s.receiving()) {
        closeLogFile();
    }
    setMode(Mode::Idle);
    if (portAlreadyGone) {
        closePortQuietly();
        return;
    }
    try {
        ClosePort(comm_);
    } catch (const std::exception& e) {
        addError("Cannot close " + portName() + ": " + ReasonOf(e));
    }
}

// A command that could not start: back to Idle with everything unlocked and the port closed.
void Form1::undoStart() {
    setMode(Mode::Idle);
    closePortQuietly();
}

bool Form1::closePortQuietly() {
    try {
        if (comm_.portOpen()) {
            comm_.setPortOpen(false);
        }
        return true;
    } catch (const std::exception&) {
        return false;  // the failure that brought us here is the one reported
    }
}

// What the tick took and showed goes to the log, or what the event took, before a tick shows it; a
// log that fails says so once and the run goes on, everything received staying in stream.
void Form1::feedLog(LogFeed feed) {
    if (!d_->log) {
        return;
    }
    try {
        if (feed == LogFeed::Shown) {
            d_->log->take(state.stream);
        } else {
            d_->log->takeArrived(state.stream);
        }
    } catch (const std::exception& e) {
        addError("The receive log block in " + d_->logPath + " is incomplete: " + ReasonOf(e));
    }
}

void Form1::closeLogFile() {
    auto& s = state;
    d_->views.endSpill();
    // The field held only the end of the text during the run; now it is all of it, held once.
    if (d_->field.finish(s.stream, s.txt_Stream, s.txt_Stream_head, s.txt_Stream_edits, kFieldEndBytes)) {
        ++s.txt_Stream_revision;
    }
    if (!d_->log) {
        s.LogFileOpen = false;
        s.loggedStreamBytes = 0;
        return;
    }
    // On a failed write the rest of the trailer is left out: the block is cut, and the message says so.
    // The views of a long run are copied into the log after Close Port, a slice between events, so
    // that the window answers meanwhile; closing the window finishes them at once.
    completePendingWork();  // the sync of the run before, long over as a rule
    d_->finishing = std::move(d_->log);
    d_->finishingPath = d_->logPath;
    try {
        d_->finishing->beginFinish(s.stream, ClosingTime(clock_()));
    } catch (const std::exception& e) {
        logFinishFailed(e);
    }
    // The stream's bytes are written by now; only the views may follow.
    s.loggedStreamBytes =
        d_->finishing ? std::min<std::uint64_t>(d_->finishing->streamWritten(), s.stream.size()) : 0;
    if (d_->unloaded) {
        completePendingWork();
    } else if (d_->finishing && d_->finishing->finishBytesLeft() <= kFinishSliceBytes) {
        completePendingCopy();
    }
    s.LogFileOpen = false;
}

bool Form1::hasPendingWork() const {
    return d_->finishing != nullptr;
}

bool Form1::pendingWorkWaits() const {
    return d_->finishing && d_->finishing->finishOnlyWaits();
}

void Form1::doPendingWork() {
    if (!d_->finishing) {
        return;
    }
    try {
        if (!d_->finishing->continueFinish(kFinishSliceBytes)) {
            d_->finishing.reset();
        }
    } catch (const std::exception& e) {
        logFinishFailed(e);
    }
}

void Form1::completePendingWork() {
    if (!d_->finishing) {
        return;
    }
    try {
        d_->finishing->awaitFinish();
        d_->finishing.reset();
    } catch (const std::exception& e) {
        logFinishFailed(e);
    }
}

// Every byte of the block into the file, leaving its sync to go on.
void Form1::completePendingCopy() {
    while (d_->finishing && !d_->finishing->finishOnlyWaits()) {
        try {
            if (!d_->finishing->continueFinish(std::numeric_limits<std::uint64_t>::max())) {
                d_->finishing.reset();
            }
        } catch (const std::exception& e) {
            logFinishFailed(e);
        }
    }
}

void Form1::logFinishFailed(const std::exception& e) {
    addError("The receive log block in " + d_->finishingPath + " is incomplete: " + ReasonOf(e));
    // A block told incomplete may still be syncing beside the window: it goes when that ends.
    if (!d_->finishing->finishOnlyWaits()) {
        d_->finishing.reset();
    }
}

// The run ends as if Close Port had been pressed, with nothing received lost: what the control still
// holds is taken first, and a receive run's trailer carries views that cover all of stream.
void Form1::portLost(const std::string& reason) {
    auto& s = state;
    if (s.mode == Mode::Idle) {
        return;
    }
    addError(portName() + " was lost: " + reason);
    if (s.mode == Mode::Answering) {
        recallLoan(reason, true);
    }
    if (s.receiving()) {
        drainIntoStream();
        d_->views.refresh(s.stream, s.lbl_Decimal_Stream, s.lbl_ASCII_Stream);
        feedLog(LogFeed::Shown);
        followStreamInField();
    }
    endRun(true);
}

void Form1::drainIntoStream() {
    try {
        ReceiveArrived(state, comm_);
    } catch (const std::exception&) {
        // What could not be taken is gone with the device.
    }
}

// ---- small helpers ------------------------------------------------------------------------------

void Form1::setMode(Mode mode) {
    state.mode = mode;
    if (state.Timer1_quiet) {
        // A wait for the clock ends with the run: the next tick comes at the record's interval.
        state.Timer1_quiet = false;
        restartTimer(state.Timer1_Interval);
    }
    state.enabled = LockTable(mode, state.portAvailable);
}

void Form1::showPort() {
    state.comPort = comm_.commPort();
    try {
        state.devicePath = comm_.devicePath();
    } catch (const std::exception&) {
        state.devicePath.clear();
    }
}

void Form1::streamReplaced() {
    d_->views.streamReplaced();
    d_->field.streamReplaced();
}

// While Receiving the field holds only the end of the text, so that the text is in memory once.
void Form1::followStreamInField() {
    const std::size_t keep = state.receiving() ? kFieldKeepBytes : FieldFollower::kWhole;
    if (d_->field.follow(state.stream, state.txt_Stream, state.txt_Stream_edits, keep)) {
        ++state.txt_Stream_revision;
    }
}

// A text that is no interval the timer can run keeps the last good one: the timer never stops.
void Form1::readInterval() {
    const auto ms = RoundedNumberFromText(state.txt_Time, 3, kMinIntervalMs, kMaxIntervalMs);
    state.txt_Time_valid = ms.has_value();
    if (ms) {
        d_->lastGoodInterval = static_cast<int>(*ms);
    }
}

// The next tick one interval from now, whatever was due before.
void Form1::restartTimer(int ms) {
    setTimerInterval(ms);
    d_->duePeriod = 0;
    dueEvery(steady_(), ms);
}

void Form1::setTimerInterval(int ms) {
    if (state.Timer1_Interval != ms) {
        state.Timer1_Interval = ms;
    }
}

void Form1::addError(const std::string& message) {
    if (!state.error.empty()) {
        state.error += "\n";
    }
    state.error += message;
}

std::string Form1::portName() const {
    if (!lineName_.empty())
        return lineName_;
    std::string name = "COM " + std::to_string(comm_.commPort());
    try {
        name += " (" + comm_.devicePath() + ")";
    } catch (const std::exception&) {
    }
    return name;
}

}  // namespace quelt
