#include "runs/headless_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/port_logic.h"
#include "runs/echo_output.h"
#include "runs/receive_tap.h"

namespace quelt {

namespace {

// The longest wait for the last stream to leave at the end of a send run: a far end that reads
// nothing must not hold the program.
constexpr qint64 kMaxDrainMs = 3000;
// How long a stop waits for the stream on its way to reach a far end that reads: with the close and
// the exit, a stop ends the run within half a second.
constexpr qint64 kStopDrainMs = 300;
constexpr int kDrainPollMs = 5;
// How often a receive run with --echo looks whether the reader of standard output is still there,
// where nothing tells it.
constexpr qint64 kReaderLookMs = 100;
// The streams whose ends are kept: far more bytes than the port and the far end's terminal hold.
constexpr std::int64_t kTrackedBytes = 4 * 1024 * 1024;
// At the end, the longest the echo waits for its reader to take what it holds: the run ends soon
// after it was asked to, whoever reads.
constexpr std::chrono::milliseconds kEchoEndPatience{250};

// A pipe or socket on standard output whose reader has gone: the writing end reports an error or
// a hang-up before any write fails.
bool StdoutReaderGone() {
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

std::string Counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Milliseconds as the shortest decimal number of seconds: 1 -> "0.001", 1500 -> "1.5", 2000 -> "2".
std::string SecondsText(int ms) {
    std::string text = std::to_string(ms / 1000);
    if (const int part = ms % 1000; part != 0) {
        std::string digits = std::to_string(1000 + part).substr(1);
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

}  // namespace

HeadlessRun::HeadlessRun(Form1& form, CommControl& comm, RunOptions options, RunPort port,
                         std::string fileName, std::string logPath, QObject* parent)
    : QObject(parent),
      form_(form),
      comm_(comm),
      options_(std::move(options)),
      port_(std::move(port)),
      logPath_(std::move(logPath)),
      fileName_(std::move(fileName)),
      timer_(this, [this] { tick(); }),
      endTimer_(this, [this] { requestEnd(options_.kind == RunKind::Send); }) {
    idleTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, [this] { idleEnds(); });
    readerTimer_.setInterval(static_cast<int>(kReaderLookMs));
    connect(&readerTimer_, &QTimer::timeout, this, [this] { lookAtReader(); });
    tapTimer_.setSingleShot(true);
    tapTimer_.setTimerType(Qt::PreciseTimer);
    connect(&tapTimer_, &QTimer::timeout, this, [this] { pollTap(); });
    connect(&drainTimer_, &QTimer::timeout, this, [this] { end(); });

    form_.setEventPass([this](const std::function<void()>& handler) { pass(handler); });
    form_.setTimerWake([this] { followTimer(); });
    // Nothing shows the clock here; --verbose says how much arrived once a second, on the tick.
    form_.setClockShown(options_.verbose);
    // The receive poll of OnComm runs without the pass, as in the window; the byte limit is looked
    // at after every poll so that the block holds exactly the bytes asked for.
    comm_.onComm = [this] { received(); };
}

HeadlessRun::~HeadlessRun() {
    form_.setEventPass({});
    form_.setTimerWake({});
    comm_.onComm = [form = &form_] { form->MSComm1_OnComm(); };
}

// ---- the pass: copy in, handler, show --------------------------------------------------------------

void HeadlessRun::pass(const std::function<void()>& handler) {
    copyIn();
    handler();
    shown();
}

// The options are the run's edits of the window's boxes. They never change during a run, and the
// core only reads those fields, so one copy serves every pass of a tick that comes each millisecond.
void HeadlessRun::copyIn() {
    if (copiedIn_)
        return;
    copiedIn_ = true;
    FormState& s = form_.state;
    s.txt_Time = options_.interval;
    s.txt_Inc_Amount = options_.step;
    s.txtFileName = fileName_;
    s.chk_Time = options_.timeStamp ? 1 : 0;
    s.weightOption = options_.counter;
}

void HeadlessRun::shown() {
    FormState& s = form_.state;
    if (!ending_)
        followTimer();
    tapNew();
    if (!s.error.empty()) {
        // One message box in the window; here one line per message.
        std::size_t from = 0;
        while (from <= s.error.size()) {
            const auto nl = s.error.find('\n', from);
            printLine(s.error.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
        s.error.clear();
        failed_ = true;
        requestEnd(false);
    }
    if (started_ && s.mode == Mode::Idle)
        requestEnd(false);  // the core ended the run (the port was lost)
}

void HeadlessRun::followTimer() {
    const auto due = form_.state.Timer1_due;
    if (due == kNoTick) {
        timer_.stop();
        return;
    }
    if (due == armedDue_ && timer_.isActive())
        return;
    armedDue_ = due;
    timer_.start(std::chrono::duration_cast<DeadlineTimer::Time>(due.time_since_epoch()));
}

// ---- starting ------------------------------------------------------------------------------------

void HeadlessRun::start() {
    FormState& s = form_.state;
    s.txt_Stream = options_.weight;  // typed into the weight box before the button is pressed
    ++s.txt_Stream_edits;
    pass([this] { form_.Form_Load(); });
    pass([this] {
        SelectLineSetting(form_.state, LineField::Baud, options_.baud);
        SelectLineSetting(form_.state, LineField::Parity, options_.parity);
        SelectLineSetting(form_.state, LineField::Databits, options_.databits);
        form_.Stream_Click(options_.format);
    });
    // The window's timer has ticked at least once before a button can be pressed: the tick fills
    // the settings label that the log header takes.
    pass([this] { form_.Timer1_Timer(); });
    const auto startedAt = std::chrono::steady_clock::now();
    if (!ending_) {
        if (options_.kind == RunKind::Send)
            pass([this] { form_.cmd_Send_Click(); });
        else
            pass([this] { form_.cmd_Receive_Click(); });
    }
    if (ending_ || s.mode == Mode::Idle) {
        if (tap_)
            tap_->abandon();  // no run, so no capture of one
        return;
    }
    started_ = true;
    tapped_ = 0;
    lastSize_ = s.stream.size();
    runClock_.start();
    printStart();
    if (options_.durationMs) {
        // On the clock, from the command: a send run's last deadline is its end.
        endTimer_.start(std::chrono::duration_cast<DeadlineTimer::Time>(
            (startedAt + std::chrono::milliseconds(*options_.durationMs)).time_since_epoch()));
    }
    if (options_.idleMs)
        idleTimer_.start(static_cast<int>(*options_.idleMs));
    if (options_.echo != EchoMode::None) {
        echo_ = std::make_unique<EchoOutput>(STDOUT_FILENO);
        echoRoom_ = std::make_unique<QSocketNotifier>(echo_->fd(), QSocketNotifier::Write);
        echoRoom_->setEnabled(false);
        connect(echoRoom_.get(), &QSocketNotifier::activated, this, [this] { flushEcho(); });
        watchReader();
    }
}

// A file has no reader that could go. The writing end of a pipe shows an error once its last reader
// has gone, and never shows input, so the event loop tells of it without a wake before. Anything
// else (a terminal, a socket, whose input would wake a notifier for reading) is looked at now and
// then.
void HeadlessRun::watchReader() {
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && (S_ISREG(out.st_mode) || S_ISBLK(out.st_mode)))
        return;
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (S_ISFIFO(out.st_mode) && flags >= 0 && (flags & O_ACCMODE) == O_WRONLY) {
        readerGone_ = std::make_unique<QSocketNotifier>(STDOUT_FILENO, QSocketNotifier::Read);
        connect(readerGone_.get(), &QSocketNotifier::activated, this, [this] {
            readerGone_->setEnabled(false);
            lookAtReader();
            if (!ending_ && !echoBroken_)
                readerTimer_.start();  // not what a pipe shows: looked at the other way from now on
        });
        return;
    }
    readerTimer_.start();
}

void HeadlessRun::printStart() {
    const FormState& s = form_.state;
    std::string where = port_.description + " at " + s.ComSettings;
    std::string line;
    if (options_.kind == RunKind::Send) {
        // The interval in use, rounded to the timer's milliseconds as the window rounds it.
        line = "sending " + s.lbl_Data_Stream + " every " + SecondsText(s.Timer1_Interval) + " s on " + where;
    } else {
        line = "receiving on " + where + " into " + logPath_;
    }
    if (!port_.farEndPath.empty())
        line += "; the far end opens " + port_.farEndPath;
    if (port_.reachedAt)
        line += "; " + port_.reachedAt();
    printLine(line);
}

// ---- running -------------------------------------------------------------------------------------

void HeadlessRun::tick() {
    FormState& s = form_.state;
    const bool wasSending = s.sending();
    const std::int64_t skippedBefore = s.skippedStreams;
    if (wasSending && weightBox_) {
        // What the weight box holds at this moment, as if typed just before the tick.
        std::optional<std::string> text = weightBox_(runMs());
        if (!text) {
            requestEnd(true);
            return;
        }
        if (*text != s.txt_Stream) {
            s.txt_Stream = std::move(*text);
            ++s.txt_Stream_edits;
        }
    }
    const std::int64_t missedBefore = s.missedStreams;
    pass([this] { form_.Timer1_Timer(); });
    if (ending_)
        return;
    if (options_.verbose && s.missedStreams != missedBefore)
        printLine(Counted(s.missedStreams - missedBefore, "stream", "streams") +
                  " missed: the program was held up past their time");
    if (wasSending && s.sending() && s.skippedStreams == skippedBefore) {
        ++handed_;
        const auto size = static_cast<std::int64_t>(s.stream.size());
        handedOver_ += size;
        streamEnds_.push_back({handedOver_, size});
        tellDelivered();
        if (options_.count && handed_ >= *options_.count) {
            endedByCount_ = true;
            requestEnd(true);
        }
    } else if (wasSending && s.skippedStreams != skippedBefore) {
        const bool noReader = port_.hasReader && !port_.hasReader();
        noReaderSkips_ += noReader ? 1 : 0;
        if (options_.verbose)
            printLine("stream skipped: " +
                      (noReader ? port_.noReader : "the line is slower than the interval"));
        tellDelivered();
    }
    if (!s.receiving())
        return;
    if (tap_)
        pollTap();
    if (s.stream.size() != lastSize_) {
        lastSize_ = s.stream.size();
        if (options_.idleMs)
            idleTimer_.start(static_cast<int>(*options_.idleMs));
    }
    if (options_.bytes && s.stream.size() >= static_cast<std::size_t>(*options_.bytes))
        requestEnd(false);
    if (options_.verbose && runClock_.elapsed() >= nextProgressMs_) {
        nextProgressMs_ += 1000;
        printLine(Counted(static_cast<std::int64_t>(s.stream.size()), "byte", "bytes") + " received so far");
    }
}

// --idle: nothing arrived for that long. A byte taken by the event since the last tick counts.
void HeadlessRun::idleEnds() {
    const FormState& s = form_.state;
    if (ending_ || !s.receiving())
        return;
    if (s.stream.size() != lastSize_) {
        lastSize_ = s.stream.size();
        idleTimer_.start(static_cast<int>(*options_.idleMs));
        return;
    }
    requestEnd(false);
}

void HeadlessRun::lookAtReader() {
    if (ending_ || echoBroken_ || !StdoutReaderGone())
        return;
    echoBroken_ = true;
    stop(SIGPIPE);
}

void HeadlessRun::received() {
    if (ending_)
        return;  // Close Port is on its way: what arrives now stays out of the run, as in the window
    form_.MSComm1_OnComm();
    if (tap_ && !takenAt_ && form_.state.stream.size() > tapped_) {
        // The events of one read come in one turn: the tap takes them together, after it.
        takenAt_ = tap_->micros();
        QMetaObject::invokeMethod(
            this, [this] { tapNew(); }, Qt::QueuedConnection);
    }
    if (options_.bytes && form_.state.stream.size() >= static_cast<std::size_t>(*options_.bytes))
        requestEnd(false);
}

// What the receive poll took since the last look goes to the capture and the echo, with the moment
// the first of it was taken: the poll of OnComm notes that moment, the tick's poll is now.
void HeadlessRun::tapNew() {
    const std::string& stream = form_.state.stream;
    const std::optional<std::int64_t> at = std::exchange(takenAt_, std::nullopt);
    if (!started_ || tap_ == nullptr || tapped_ >= stream.size())
        return;
    const std::string_view fresh = std::string_view(stream).substr(tapped_);
    tapped_ = stream.size();
    writeEcho(tap_->take(fresh, at.value_or(tap_->micros())));
    tellTapFailure();
    armTap();
}

void HeadlessRun::pollTap() {
    if (ending_ || tap_ == nullptr)
        return;
    tap_->poll();
    tellTapFailure();
    armTap();
}

// No tick runs while nothing arrives, so the capture's next write or sync has a wake of its own.
void HeadlessRun::armTap() {
    const auto due = ending_ ? std::nullopt : tap_->due();
    if (!due) {
        tapTimer_.stop();
        tapArmed_.reset();
        return;
    }
    if (due == tapArmed_ && tapTimer_.isActive())
        return;
    tapArmed_ = due;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    tapTimer_.start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
}

// The echo never holds the run up: what standard output does not take at once waits beside it,
// and is written when there is room.
void HeadlessRun::writeEcho(const std::string& text) {
    if (echoBroken_ || !echo_ || text.empty())
        return;
    echo_->write(text);
    echoWritten();
}

void HeadlessRun::flushEcho() {
    if (echoBroken_ || !echo_)
        return;
    echo_->flush();
    echoWritten();
}

void HeadlessRun::echoWritten() {
    const int error = echo_->error();
    echoRoom_->setEnabled(error == 0 && echo_->holds());
    if (error == 0)
        return;
    echoBroken_ = true;
    if (error == EPIPE || error == ECONNRESET) {
        stop(SIGPIPE);  // the reader went away, as `| head` does
        return;
    }
    // Anything else loses the echo the user asked for: told once, and the run ends failed when it
    // ends; the log goes on taking every byte meanwhile.
    printLine(error == EBADF ? std::string("cannot echo: standard output is closed")
                             : "cannot echo to standard output: " + std::string(std::strerror(error)));
    failed_ = true;
}

// The echo's last frame and what still waits go out at the end, as far as the reader takes them;
// what a slow reader lost is told once.
void HeadlessRun::finishEcho() {
    writeEcho(tap_->finishEcho());
    if (echoBroken_ || !echo_)
        return;
    echo_->finish(kEchoEndPatience);
    echoWritten();
    if (echoBroken_ || echo_->dropped() == 0)
        return;
    printLine("the echo dropped " + Counted(static_cast<std::int64_t>(echo_->dropped()), "byte", "bytes") +
              " that standard output did not take in time; the log has them all");
    failed_ = true;
}

// A capture that cannot be written ends the run as a log that cannot be written does.
void HeadlessRun::tellTapFailure() {
    if (const auto failure = tap_->failure()) {
        printLine(*failure);
        failed_ = true;
        requestEnd(false);
    }
}

// ---- ending ----------------------------------------------------------------------------------------

std::int64_t HeadlessRun::runMs() const {
    return started_ ? runClock_.elapsed() : 0;
}

void HeadlessRun::endAsAsked() {
    requestEnd(options_.kind == RunKind::Send);
}

// A stop is a stop: the streams not begun on the line are dropped (and not counted), the one on its
// way may still reach a far end that reads, and the run ends within half a second whatever is queued.
void HeadlessRun::stop(int signal) {
    if (options_.verbose)
        printLine("signal " + std::to_string(signal) + ": closing the port");
    if (!stopped_) {
        stopped_ = true;
        stopClock_.start();
        if (started_ && form_.state.sending() && port_.discardUnsent) {
            handedOver_ -= port_.discardUnsent();
            while (!streamEnds_.empty() && streamEnds_.back().end > handedOver_) {
                streamEnds_.pop_back();
                --handed_;
            }
        }
    }
    requestEnd(options_.kind == RunKind::Send);
}

// No tick runs after this, so no stream is sent and no byte is taken beyond the one that ended the
// run; the close itself runs from the event loop, outside whatever handler asked for it.
void HeadlessRun::requestEnd(bool drain) {
    if (ending_)
        return;
    ending_ = true;
    drain_ = drain && started_ && port_.pendingOutput;
    timer_.stop();
    endTimer_.stop();
    idleTimer_.stop();
    readerTimer_.stop();
    if (readerGone_)
        readerGone_->setEnabled(false);
    if (echoRoom_)
        echoRoom_->setEnabled(false);
    tapTimer_.stop();
    drainClock_.start();
    QMetaObject::invokeMethod(
        this, [this] { end(); }, Qt::QueuedConnection);
}

void HeadlessRun::end() {
    // Close Port drops what the port still holds; at the end of a send run the last stream goes
    // out whole first, as long as the line takes it.
    const bool inTime =
        drainClock_.elapsed() < kMaxDrainMs && (!stopped_ || stopClock_.elapsed() < kStopDrainMs);
    if (drain_ && form_.state.sending() && inTime && !lastStreamTaken()) {
        if (!drainTimer_.isActive())
            drainTimer_.start(kDrainPollMs);
        return;
    }
    drainTimer_.stop();
    closeAndExit();
}

// The last stream has left the port, and on a virtual line the far end has read it too: the pair
// goes with the program, and what the far end had not read with it.
bool HeadlessRun::lastStreamTaken() {
    if (port_.pendingOutput() > 0)
        return false;
    if (!port_.unreadByFarEnd)
        return true;
    std::optional<FarEndDrain::Clock::time_point> handedOn;
    if (port_.lastHandedOn)
        handedOn = port_.lastHandedOn();
    return farEnd_.taken(port_.unreadByFarEnd(), FarEndDrain::Clock::now(), handedOn);
}

// The streams that reached the far end since the last look, counted and told as sent: those whose
// last byte has left the port and, on a virtual line, been read. Streams far behind the last one
// have reached it, whatever the counts say.
void HeadlessRun::tellDelivered() {
    std::int64_t missing = port_.pendingOutput ? port_.pendingOutput() : 0;
    if (port_.unreadByFarEnd)
        missing += port_.unreadByFarEnd();
    const std::int64_t arrived = std::max(handedOver_ - missing, handedOver_ - kTrackedBytes);
    while (!streamEnds_.empty() && streamEnds_.front().end <= arrived) {
        ++delivered_;
        if (options_.verbose)
            printLine("stream " + std::to_string(delivered_) + " sent (" +
                      Counted(streamEnds_.front().size, "byte", "bytes") + ")");
        streamEnds_.pop_front();
    }
}

void HeadlessRun::closeAndExit() {
    drain_ = false;
    // What still waits goes with the close; the summary counts only what got there.
    if (started_ && form_.state.sending()) {
        tellDelivered();
        if (endedByCount_ && !stopped_ && !failed_ && delivered_ < *options_.count)
            shortOfCount_ = true;
        if (port_.discardOutput)
            port_.discardOutput();
    }
    // In the window a tick comes within a millisecond of the last byte, before anyone can press
    // Close Port: one more tick gives the trailer's views all of the stream, as there.
    if (form_.state.receiving())
        pass([this] { form_.Timer1_Timer(); });
    pass([this] { form_.cmd_Close_Click(); });
    pass([this] { form_.Form_Unload(); });
    if (started_ && tap_) {
        finishEcho();
        tap_->finishCapture();
        tellTapFailure();
    }
    if (started_)
        printSummary();
    QCoreApplication::exit(exitCode());
}

void HeadlessRun::printSummary() {
    const FormState& s = form_.state;
    if (options_.kind == RunKind::Send) {
        std::string line = "sent " + Counted(delivered_, "stream", "streams") + ", skipped " +
                           std::to_string(s.skippedStreams);
        if (noReaderSkips_ > 0)
            line += " (" + std::to_string(noReaderSkips_) + " with " + port_.noReader + ")";
        if (s.missedStreams > 0)
            line +=
                ", missed " + std::to_string(s.missedStreams) + " (the program was held up past their time)";
        if (handed_ > delivered_)
            line += ", " + std::to_string(handed_ - delivered_) + " not delivered at the end";
        printLine(line);
        if (shortOfCount_)
            printLine("fewer streams reached the far end than --count asked for: " +
                      std::to_string(delivered_) + " of " + std::to_string(*options_.count));
    } else {
        // Exactly what reached the file: a full disk may have kept the end of the stream out.
        const std::int64_t received = static_cast<std::int64_t>(s.stream.size());
        const std::int64_t logged = static_cast<std::int64_t>(s.loggedStreamBytes);
        if (logged >= received) {
            printLine("received " + Counted(received, "byte", "bytes") + " into " + logPath_);
        } else {
            printLine("received " + Counted(received, "byte", "bytes") + ", the first " +
                      std::to_string(logged) + " of them into " + logPath_);
        }
    }
}

// Every line of the run says which sub-command it comes from, as its usage errors do.
void HeadlessRun::printLine(const std::string& text) const {
    std::fprintf(stderr, "quelt %s: %s\n", std::string(RunKindName(options_.kind)).c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace quelt
