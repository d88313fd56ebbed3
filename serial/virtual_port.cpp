#include "serial/virtual_port.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include "serial/comm_error.h"
#include "serial/deadline_timer.h"
#include "serial/far_end_settings.h"
#include "serial/far_end_watch.h"
#include "serial/line_pacer.h"
#include "serial/line_settings.h"
#include "serial/paced_queue.h"
#include "serial/port_loss.h"
#include "serial/pty_device.h"
#include "serial/pty_link.h"
#include "serial/receive_queue.h"

namespace quelt {

namespace {

// Bytes read from the master per wake-up, so that a far end that floods a closed port cannot hold
// the event loop; the notifier wakes again at once for the rest.
constexpr std::size_t kReadPerWake = 1024 * 1024;
// The most one read of the master asks for: more than a terminal's input buffer ever holds.
constexpr std::size_t kReadBlock = 16 * 1024;
// A far end that opens its path sets its line and flushes its input right after (pyserial, tty.setraw
// do), which would throw away what the line carried meanwhile: output waits until its settings have
// stood still this long, and no longer than kSettleMost after the open.
constexpr std::chrono::milliseconds kSettle{30};
constexpr std::chrono::milliseconds kSettleMost{500};

bool SameTermios(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

// Bytes waiting to be read at `fd`.
std::int64_t Readable(int fd) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

}  // namespace

struct VirtualPort::Impl {
    explicit Impl(VirtualPort* owner, const std::string& linkPath)
        : q(owner), link(linkPath), received(owner, owner->onComm) {}

    VirtualPort* q;
    PtyDevice pty;
    std::string link;
    bool linkPlaced = false;

    std::int16_t commPort = 1;
    std::string settings = "1200,N,8,1";
    LineSettings current;  // what the line runs at: the last open's settings, or later valid ones
    std::int16_t inputLen = 0;
    bool open = false;

    // What the far end writes is taken at the line's pace while the port is open: between takes it
    // waits in the terminal, whose buffer fills so that the far end's writes take line time too.
    ReceiveQueue received;
    LinePacer rxPacer;
    std::unique_ptr<DeadlineTimer> rxTimer;
    PortLoss loss{*q, *q, [this] { return open; }, [this] { open = false; }};

    // Handed-over bytes, leaving for the master at their deadlines; when the last of them went.
    std::unique_ptr<PacedQueue> tx;
    std::chrono::steady_clock::time_point lastOnLine{};

    std::unique_ptr<QSocketNotifier> readable;
    bool broken = false;  // the master failed: the terminal is gone for good

    // The far end's rate: what the terminal showed after our own last write, whether the far end has
    // changed it since, and the last difference reported. A pseudo-terminal tells the master nothing
    // when the slave's settings change, so they are read back from our own slave descriptor, when
    // the watch says; an open of the slave (inotify) stirs it.
    std::optional<std::int32_t> written;
    bool farEndSet = false;
    std::optional<std::string> reported;
    std::optional<std::int32_t> lastLooked;
    FarEndWatch watch;
    QTimer watchTimer;
    int opensFd = -1;
    std::unique_ptr<QSocketNotifier> opens;

    // Descriptors the far end has open on the slave (inotify counts its opens and closes), and the
    // settling after its last open: output is held while no far end is there or it is settling.
    int farEnds = 0;
    bool settling = false;
    std::chrono::steady_clock::time_point openedAt{};
    termios settleSeen{};
    QTimer settleTimer;

    std::string device() const { return link.empty() ? pty.slavePath() : link; }

    void start() {
        writeSlaveSettings(current);
        if (!link.empty()) {
            PlaceLink(link, pty.slavePath());
            linkPlaced = true;
        }
        readable = std::make_unique<QSocketNotifier>(pty.masterFd(), QSocketNotifier::Read);
        QObject::connect(readable.get(), &QSocketNotifier::activated, q, [this] { arrived(true); });
        rxTimer = std::make_unique<DeadlineTimer>(q, [this] { arrived(false); });
        tx = std::make_unique<PacedQueue>(q, [this](std::string_view bytes) { return writeMaster(bytes); });
        settleTimer.setSingleShot(true);
        settleTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&settleTimer, &QTimer::timeout, q, [this] { settleLook(); });
        watchTimer.setSingleShot(true);
        watchTimer.setTimerType(Qt::CoarseTimer);
        QObject::connect(&watchTimer, &QTimer::timeout, q, [this] { look(SteadyLineTime()); });
        // Without inotify the far end's open goes unseen: its settings are found by the other looks.
        opensFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (opensFd >= 0 && ::inotify_add_watch(opensFd, pty.slavePath().c_str(), IN_OPEN | IN_CLOSE) >= 0) {
            opens = std::make_unique<QSocketNotifier>(opensFd, QSocketNotifier::Read);
            QObject::connect(opens.get(), &QSocketNotifier::activated, q, [this] { takeOpens(); });
        }
        updateHold();
        // What the slave shows before any far end: the looks after it tell a change from it.
        look(SteadyLineTime());
    }

    void stop() noexcept {
        watchTimer.stop();
        settleTimer.stop();
        if (opens)
            opens->setEnabled(false);
        opens.reset();
        if (opensFd >= 0)
            ::close(opensFd);
        opensFd = -1;
        if (rxTimer)
            rxTimer->stop();
        if (readable)
            readable->setEnabled(false);
        if (linkPlaced)
            RemoveLinkIfOurs(link, pty.slavePath());
        linkPlaced = false;
    }

    // --- receiving -------------------------------------------------------------------------------

    // The notifier (`fresh`: bytes arrived on a line that had none waiting) or the pace timer. A
    // closed port reads and drops everything, so that the far end never waits on it; an open one
    // takes the bytes whose time on the line has come and leaves the rest in the terminal.
    void arrived(bool fresh) {
        if (!open) {
            rxTimer->stop();
            readable->setEnabled(discardArrived());
            return;
        }
        const LinePacer::Time now = SteadyLineTime();
        if (fresh)
            rxPacer.begin(now);
        const std::int64_t due = rxPacer.due(now, static_cast<std::int64_t>(kReadPerWake));
        bool drained = false;
        std::int64_t got = 0;
        while (got < due) {
            // Straight into the receive queue, as much as is due in one read.
            int error = 0;
            const std::int64_t n =
                received.appendRead(std::min(kReadBlock, static_cast<std::size_t>(due - got)),
                                    [this, &error](char* into, std::size_t room) {
                                        const ssize_t r = ::read(pty.masterFd(), into, room);
                                        error = r < 0 ? errno : 0;
                                        return r;
                                    });
            if (n < 0 && error == EINTR)
                continue;
            if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
                drained = true;
                break;
            }
            if (n <= 0) {
                fail();
                lose("device lost (" + ErrnoText(n < 0 ? error : EIO) + ")");
                return;
            }
            got += n;
        }
        rxPacer.sent(got);
        // What the far end wrote and the line has not carried yet ends where the terminal's queue
        // does: its last byte is taken at its own deadline.
        const std::int64_t waiting = drained ? 0 : Readable(pty.masterFd());
        if (waiting == 0) {
            // The line is idle: the next byte the far end writes wakes the notifier.
            rxTimer->stop();
            readable->setEnabled(true);
        } else {
            readable->setEnabled(false);
            rxTimer->start(NextHandOver(rxPacer, waiting, now));
        }
        if (watch.lookWithBytes(now))
            look(now);
        received.raiseOwed();
    }

    // Drops what the far end wrote; false when the terminal failed.
    bool discardArrived() {
        char buffer[16 * 1024];
        for (std::size_t total = 0; total < kReadPerWake;) {
            const ssize_t n = ::read(pty.masterFd(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                fail();
                return false;
            }
            total += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Not a far end closing (we hold the slave): the terminal itself failed. Nothing watches it any
    // more, or the notifier would fire for ever.
    void fail() {
        broken = true;
        rxTimer->stop();
        readable->setEnabled(false);
    }

    // --- sending ---------------------------------------------------------------------------------

    // The pace queue's sink: what the master takes of the bytes due, or -1 when it failed.
    std::int64_t writeMaster(std::string_view bytes) {
        // An open the notifier has not told of yet still holds the line back: the far end may be
        // about to flush.
        takeOpenEvents();
        if (!ready()) {
            QMetaObject::invokeMethod(
                q, [this] { updateHold(); }, Qt::QueuedConnection);
            return 0;
        }
        std::size_t delivered = 0;
        while (delivered < bytes.size()) {
            const ssize_t n = ::write(pty.masterFd(), bytes.data() + delivered, bytes.size() - delivered);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;  // the far end's input is full: it has not read for a long while
            if (n < 0) {
                lose("device lost (" + ErrnoText(errno) + ")");
                return -1;
            }
            delivered += static_cast<std::size_t>(n);
        }
        if (delivered > 0) {
            lastOnLine = std::chrono::steady_clock::now();
            // From the event loop, as its report must come: this may run inside Output.
            if (watch.lookWithBytes(SteadyLineTime()))
                lookSoon();
        }
        return static_cast<std::int64_t>(delivered);
    }

    // --- the far end's settings --------------------------------------------------------------------

    // Gives the slave this port's rate, so that a far end that reads it before it sets its own sees
    // the line as it runs; never over a rate the far end chose.
    void writeSlaveSettings(const LineSettings& line) {
        if (farEndSet)
            return;
        termios t{};
        if (::tcgetattr(pty.slaveFd(), &t) != 0)
            return;
        if (ApplyBaud(t, line))
            ::tcsetattr(pty.slaveFd(), TCSANOW, &t);
        termios back{};
        if (::tcgetattr(pty.slaveFd(), &back) == 0) {
            written = FarEndBaud(back);
            lastLooked = written;  // our own change is no sign of the far end's
        }
    }

    // --- the far end's opens --------------------------------------------------------------------

    // The far end's opens and closes since the last look; true when it opened the path. Without
    // inotify nothing is known and nothing is held.
    bool takeOpenEvents() {
        if (!opens)
            return false;
        bool opened = false;
        alignas(inotify_event) char buffer[16 * sizeof(inotify_event)];
        for (;;) {
            const ssize_t n = ::read(opensFd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) {
                    ++farEnds;
                    opened = true;
                } else if (event->mask & IN_CLOSE) {
                    farEnds = std::max(0, farEnds - 1);
                } else if (event->mask & IN_Q_OVERFLOW) {
                    farEnds = std::max(1, farEnds);  // some were lost: take it as there
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (opened)
            beginSettling();
        return opened;
    }

    // The far end opened its path: it sets its line now, as a rule.
    void takeOpens() {
        const bool opened = takeOpenEvents();
        updateHold();
        if (opened)
            stirWatch();
    }

    void beginSettling() {
        settling = true;
        openedAt = std::chrono::steady_clock::now();
        ::tcgetattr(pty.slaveFd(), &settleSeen);
        settleTimer.start(kSettle);
    }

    // The far end's settings a settling time after the open or their last change: still changing,
    // it is given another; standing still (or too long after the open), the line goes on.
    void settleLook() {
        const auto now = std::chrono::steady_clock::now();
        termios t{};
        const bool read = ::tcgetattr(pty.slaveFd(), &t) == 0;
        if (read && !SameTermios(t, settleSeen) && now - openedAt < kSettleMost) {
            settleSeen = t;
            settleTimer.start(kSettle);
            return;
        }
        settling = false;
        updateHold();
    }

    bool farEndThere() const { return !opens || farEnds > 0; }
    bool ready() const { return farEndThere() && !settling; }
    void updateHold() {
        if (tx)
            tx->setHeld(!ready());
    }

    // Looks at once from the event loop, then quickly for a while.
    void stirWatch() {
        watch.stir(SteadyLineTime());
        watchTimer.start(0);
    }

    // This port's own settings changed: one look from the event loop tells whether they now differ.
    void lookSoon() {
        if (!(watchTimer.isActive() && watchTimer.remainingTime() == 0))
            watchTimer.start(0);
    }

    void scheduleLook() {
        const auto next = watch.nextLook();
        if (!next) {
            watchTimer.stop();
            return;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - SteadyLineTime());
        watchTimer.start(static_cast<int>(std::max<std::int64_t>(0, wait.count())));
    }

    void look(LinePacer::Time now) {
        termios t{};
        const bool read = ::tcgetattr(pty.slaveFd(), &t) == 0;
        const auto far = read ? FarEndBaud(t) : std::nullopt;
        watch.looked(now, read && far != lastLooked);
        lastLooked = far;
        scheduleLook();
        if (!read || (!farEndSet && far == written))
            return;
        farEndSet = true;
        const auto ours = ParseSettings(settings);
        if (!ours)
            return;
        const auto text = MismatchText(far, *ours);
        if (text == reported)
            return;
        reported = text;
        if (text && q->onSettingsMismatch)
            q->onSettingsMismatch(*text);
    }

    // --- opening, closing, loss ------------------------------------------------------------------

    void openPort() {
        if (open)
            throw CommError(device(), "port already open");
        const auto parsed = ParseSettings(settings);
        if (!parsed)
            throw CommError(device(), "invalid line settings \"" + settings + "\"");
        if (broken)
            throw CommError(device(), "device lost");
        // Bytes the far end wrote while the port was closed are not received.
        rxTimer->stop();
        readable->setEnabled(discardArrived());
        setLine(*parsed);
        received.clear();
        loss.reset();
        open = true;
    }

    void setLine(const LineSettings& line) {
        current = line;
        tx->setLine(line);
        rxPacer.setLine(line);
        writeSlaveSettings(line);
        lookSoon();
    }

    void lose(std::string reason) { loss.lose(std::move(reason)); }
};

VirtualPort::VirtualPort(const std::string& link, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this, link)) {
    d_->start();
}

VirtualPort::~VirtualPort() {
    d_->stop();
}

void VirtualPort::setCommPort(std::int16_t n) {
    if (d_->open)
        throw CommError(d_->device(), "port already open");
    if (n < 1 || n > 4)
        throw CommError("COM " + std::to_string(n), "no such port number (1 to 4)");
    d_->commPort = n;
}

std::int16_t VirtualPort::commPort() const {
    return d_->commPort;
}

void VirtualPort::setSettings(const std::string& settings) {
    const auto parsed = ParseSettings(settings);
    if (!d_->open) {
        d_->settings = settings;
        if (parsed)
            d_->writeSlaveSettings(*parsed);
        d_->lookSoon();
        return;
    }
    // While open the new settings take effect at once, as they do on the QSerialPort control; a
    // text that does not parse leaves the port as it is.
    if (!parsed)
        throw CommError(d_->device(), "invalid line settings \"" + settings + "\"");
    d_->settings = settings;
    d_->setLine(*parsed);
}

void VirtualPort::setPortOpen(bool open) {
    if (open) {
        d_->openPort();
    } else if (d_->open) {
        d_->open = false;
        d_->received.cancelEvents();
    }
}

bool VirtualPort::portOpen() const {
    return d_->open;
}

void VirtualPort::setInputLen(std::int16_t n) {
    if (n < 0)
        throw CommError(d_->device(), "InputLen must not be negative");
    d_->inputLen = n;
}

std::int64_t VirtualPort::inBufferCount() const {
    return d_->received.waiting();
}

std::int64_t VirtualPort::unreadByFarEnd() const {
    int waiting = 0;
    return ::ioctl(d_->pty.slaveFd(), FIONREAD, &waiting) == 0 ? waiting : 0;
}

std::chrono::steady_clock::time_point VirtualPort::lastHandedOn() const {
    return d_->lastOnLine;
}

bool VirtualPort::farEndOpen() {
    d_->takeOpens();
    return d_->farEndThere();
}

std::string VirtualPort::input() {
    return d_->received.take(d_->inputLen);
}

void VirtualPort::appendInput(std::string& text) {
    d_->received.takeInto(text, d_->inputLen);
}

OutputResult VirtualPort::output(std::string_view text) {
    return outputOverdue(text, std::chrono::nanoseconds{0});
}

OutputResult VirtualPort::outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) {
    if (!d_->open)
        throw CommError(d_->device(), "port not open");
    if (text.empty())
        return OutputResult::Written;
    // A line that is idle takes any text; one that still holds output takes no more than about a
    // second of line time in all.
    const std::int64_t pending = d_->tx->unsent();
    if (pending > 0 && pending + static_cast<std::int64_t>(text.size()) > PendingBound(d_->current)) {
        return OutputResult::Skipped;
    }
    d_->tx->enqueue(text, overdue);
    return OutputResult::Written;
}

std::string VirtualPort::devicePath() const {
    return d_->device();
}

std::string VirtualPort::slavePath() const {
    return d_->pty.slavePath();
}

std::string VirtualPort::linkPath() const {
    return d_->link;
}

std::string VirtualPort::settings() const {
    return d_->settings;
}

std::int64_t VirtualPort::pendingOutput() const {
    return d_->tx->unsent();
}

void VirtualPort::keepUnsent(std::int64_t keep) {
    d_->tx->keepUnsent(keep);
}

std::int64_t VirtualPort::discardUnsent() {
    return d_->tx->discardUnsent();
}

}  // namespace quelt
