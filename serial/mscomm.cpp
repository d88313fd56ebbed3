#include "serial/mscomm.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "serial/comm_error.h"
#include "serial/device_guard.h"
#include "serial/device_reader.h"
#include "serial/port_loss.h"
#include "serial/receive_queue.h"

namespace quelt {

namespace {

// The pending-output bound is never below this, so that slow lines still take a whole stream.
constexpr std::int64_t kMinPendingBound = 64;

QSerialPort::Parity ToQt(char parity) {
    switch (parity) {
        case 'E':
            return QSerialPort::EvenParity;
        case 'O':
            return QSerialPort::OddParity;
        default:
            return QSerialPort::NoParity;
    }
}

char FromQt(QSerialPort::Parity parity) {
    switch (parity) {
        case QSerialPort::EvenParity:
            return 'E';
        case QSerialPort::OddParity:
            return 'O';
        case QSerialPort::NoParity:
            return 'N';
        default:
            return '?';
    }
}

// A port opened for writing only does not switch the terminal's receiver on, and a program before
// may have left it off; the settings the port changes later keep what the terminal holds.
bool EnableReceiver(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    if (t.c_cflag & CREAD)
        return true;
    t.c_cflag |= CREAD;
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

// Reasons join the device path in messages, so they take the file system's encoding too.
std::string ReasonOf(const QSerialPort& port) {
    return port.errorString().toLocal8Bit().toStdString();
}

}  // namespace

struct MSComm::Impl {
    explicit Impl(MSComm* owner, ComMap m) : q(owner), map(std::move(m)), received(owner, owner->onComm) {}

    MSComm* q;
    ComMap map;
    std::int16_t commPort = 1;
    std::string settings = "1200,N,8,1";
    LineSettings current;  // what the open port runs at
    std::int16_t inputLen = 0;
    bool open = false;

    ReceiveQueue received;
    PortLoss loss{*q, *q, [this] { return open; }, [this] { closePort(); }};

    DeviceGuard guard;
    // Reads the guard's descriptor while the port is open; the port object only writes.
    std::unique_ptr<DeviceReader> reader;
    // Last, so that it goes first: its closing signals still find the members above alive.
    std::unique_ptr<QSerialPort> port;

    std::string device() const { return map.deviceOf(commPort); }

    void connectPort() {
        QObject::connect(port.get(), &QSerialPort::errorOccurred, q,
                         [this](QSerialPort::SerialPortError error) { onError(error); });
    }

    void applyTo(const LineSettings& s) {
        port->setBaudRate(s.baud);
        port->setParity(ToQt(s.parity));
        port->setDataBits(s.dataBits == 7 ? QSerialPort::Data7 : QSerialPort::Data8);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
    }

    void openPort() {
        const std::string dev = device();
        if (open)
            throw CommError(dev, "port already open");
        const auto parsed = ParseSettings(settings);
        if (!parsed)
            throw CommError(dev, "invalid line settings \"" + settings + "\"");

        DeviceGuard held = DeviceGuard::Acquire(dev);
        // The path is the file system's bytes (a UTF-8 name from the command line); the port turns the
        // name back into them with the same encoding.
        port->setPortName(QFile::decodeName(QByteArray(dev.data(), static_cast<qsizetype>(dev.size()))));
        applyTo(*parsed);
        port->clearError();
        // The port object writes only: reading is the reader's, on the guard's descriptor.
        if (!port->open(QIODevice::WriteOnly)) {
            const QSerialPort::SerialPortError error = port->error();
            std::string reason = ReasonOf(*port);
            if (error == QSerialPort::DeviceNotFoundError)
                reason = "No such file or directory";
            else if (error == QSerialPort::PermissionError)
                reason = "in use";  // our own open went through, so it is the device's lock file
            port->close();
            throw CommError(dev, reason);
        }
        // The port takes the settings as it opens; a driver that refuses one reports it here.
        if (port->error() != QSerialPort::NoError) {
            std::string reason = ReasonOf(*port);
            port->close();
            throw CommError(dev, reason);
        }
        if (!EnableReceiver(held.fd())) {
            std::string reason = std::strerror(errno);
            port->close();
            throw CommError(dev, reason);
        }
        try {
            reader = std::make_unique<DeviceReader>(held.fd(), [this] {
                QMetaObject::invokeMethod(
                    q, [this] { takeArrived(); }, Qt::QueuedConnection);
            });
        } catch (const std::system_error& e) {
            // No thread to read with: the port is not left open behind the failure.
            port->close();
            throw CommError(dev, e.code().message());
        }
        guard = std::move(held);
        current = *parsed;
        received.clear();
        loss.reset();
        open = true;
    }

    // Closes the device; waiting bytes stay readable, also those the reader took last.
    void closePort() {
        open = false;
        if (reader) {
            reader->stop();
            reader->take([this](std::string_view bytes) { received.append(bytes); });
            reader.reset();
        }
        port->close();
        guard.release();
    }

    // From the event loop, after the reader's wake: what it read goes to the queue, whose events
    // are raised now rather than one turn later.
    void takeArrived() {
        if (!open || !reader)
            return;
        const DeviceReader::Taken taken =
            reader->take([this](std::string_view bytes) { received.append(bytes); });
        received.raiseOwed();
        if (taken.ended)
            onEnd(taken.error);
    }

    // A terminal that reads end of file is hung up; a pty whose far end closed reads EIO.
    void onEnd(int error) {
        loss.lose(error == 0 || error == EIO ? "device closed or removed"
                                             : "device lost (" + std::string(std::strerror(error)) + ")");
    }

    void onError(QSerialPort::SerialPortError error) {
        // A read or a write that finds the device gone: a USB adapter pulled, or the far end of a
        // pty closed (the slave then reads EIO).
        const bool gone = error == QSerialPort::ResourceError || error == QSerialPort::ReadError;
        if (!gone)
            return;
        // Only a resource error carries a reason worth showing.
        loss.lose(error == QSerialPort::ResourceError ? "device lost (" + ReasonOf(*port) + ")"
                                                      : "device closed or removed");
    }

    // Bytes handed over but not yet on the line: the port object's queue and the driver's.
    std::int64_t pendingOutput() const {
        std::int64_t pending = port->bytesToWrite();
        int queued = 0;
        if (::ioctl(static_cast<int>(port->handle()), TIOCOUTQ, &queued) == 0 && queued > 0)
            pending += queued;
        return pending;
    }

    std::int64_t pendingBound() const {
        const int bitsPerChar = 1 + current.dataBits + (current.parity == 'N' ? 0 : 1) + current.stopBits;
        return std::max<std::int64_t>(kMinPendingBound, current.baud / bitsPerChar);
    }
};

MSComm::MSComm(ComMap map, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this, std::move(map))) {
    d_->port = std::make_unique<QSerialPort>();
    d_->connectPort();
}

MSComm::~MSComm() {
    QObject::disconnect(d_->port.get(), nullptr, this, nullptr);
    if (d_->open)
        d_->closePort();
}

void MSComm::setCommPort(std::int16_t n) {
    if (d_->open)
        throw CommError(d_->device(), "port already open");
    if (d_->map.deviceOf(n).empty())
        throw CommError("COM " + std::to_string(n), "no such port number (1 to 4)");
    d_->commPort = n;
}

std::int16_t MSComm::commPort() const {
    return d_->commPort;
}

void MSComm::setSettings(const std::string& settings) {
    if (!d_->open) {
        d_->settings = settings;
        return;
    }
    // While open the new settings take effect at once, as the classic control does; a text that
    // does not parse leaves the port as it is.
    const auto parsed = ParseSettings(settings);
    if (!parsed)
        throw CommError(d_->device(), "invalid line settings \"" + settings + "\"");
    d_->port->clearError();
    d_->applyTo(*parsed);
    if (d_->port->error() != QSerialPort::NoError)
        throw CommError(d_->device(), ReasonOf(*d_->port));
    d_->settings = settings;
    d_->current = *parsed;
}

void MSComm::setPortOpen(bool open) {
    if (open) {
        d_->openPort();
    } else if (d_->open) {
        d_->closePort();
        d_->received.cancelEvents();
    }
}

bool MSComm::portOpen() const {
    return d_->open;
}

void MSComm::setInputLen(std::int16_t n) {
    if (n < 0)
        throw CommError(d_->device(), "InputLen must not be negative");
    d_->inputLen = n;
}

std::int64_t MSComm::inBufferCount() const {
    return d_->received.waiting();
}

std::string MSComm::input() {
    return d_->received.take(d_->inputLen);
}

void MSComm::appendInput(std::string& text) {
    d_->received.takeInto(text, d_->inputLen);
}

OutputResult MSComm::output(std::string_view text) {
    if (!d_->open)
        throw CommError(d_->device(), "port not open");
    if (text.empty())
        return OutputResult::Written;
    // A line that is idle takes any text; one that still holds output takes no more than a second of
    // line time in all, and never less than kMinPendingBound bytes (about 2 s at 300 baud).
    const std::int64_t pending = d_->pendingOutput();
    if (pending > 0 && pending + static_cast<std::int64_t>(text.size()) > d_->pendingBound()) {
        return OutputResult::Skipped;
    }
    const qint64 written = d_->port->write(text.data(), static_cast<qint64>(text.size()));
    if (written != static_cast<qint64>(text.size()))
        throw CommError(d_->device(), ReasonOf(*d_->port));
    return OutputResult::Written;
}

std::string MSComm::devicePath() const {
    return d_->device();
}

std::string MSComm::settings() const {
    return d_->settings;
}

std::int64_t MSComm::pendingOutput() const {
    return d_->open ? d_->pendingOutput() : 0;
}

void MSComm::discardOutput() {
    if (d_->open)
        d_->port->clear(QSerialPort::Output);
}

std::optional<LineSettings> MSComm::appliedSettings() const {
    if (!d_->open)
        return std::nullopt;
    const QSerialPort& port = *d_->port;
    return LineSettings{port.baudRate(), FromQt(port.parity()), static_cast<int>(port.dataBits()),
                        port.stopBits() == QSerialPort::OneStop ? 1 : 2};
}

}  // namespace quelt
