#include "net/net_client.h"

#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "net/com_port_session.h"
#include "serial/comm_error.h"
#include "serial/port_loss.h"

namespace quelt {

namespace {

// What the socket reads ahead of the receive queue; the rest waits in the network.
constexpr qint64 kSocketReadBuffer = 1024 * 1024;
// Answers to the far end's negotiation are dropped while this much of ours waits unsent: a peer
// that floods negotiation and reads nothing does not make them pile up.
constexpr qint64 kAnswerBound = 64 * 1024;

std::string DurationText(std::chrono::milliseconds time) {
    return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + " s"
                                    : std::to_string(time.count()) + " ms";
}

std::string ReasonOf(QAbstractSocket::SocketError error, const QTcpSocket& socket,
                     const NetAddress& address) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return "connection refused";
        case QAbstractSocket::HostNotFoundError:
            return "the name " + address.host + " does not resolve";
        case QAbstractSocket::RemoteHostClosedError:
            return "the far end closed the connection";
        default:
            return "connection lost (" + socket.errorString().toStdString() + ")";
    }
}

}  // namespace

struct NetClient::Impl {
    Impl(NetClient* owner, LineClock clock)
        : q(owner), sender(socket, owner->address_.rfc2217, std::move(clock)) {}

    NetClient* q;
    QTcpSocket socket;
    PacedSender sender;  // after the socket, which it writes to
    QTimer connectTimer;
    std::optional<ComPortSession> session;
    LineSettings line;
    bool open = false;
    bool draining = false;  // closed, with handed-over output still going out
    std::uint64_t generation = 0;
    PortLoss loss{*q, *q, [this] { return open; }, [this] { closeLost(); }};
    std::optional<std::string> reported;
    bool binaryRefusalTold = false;
    bool aborting = false;
    std::chrono::milliseconds connectTimeout = kConnectTimeout;

    const NetAddress& address() const { return q->address_; }

    void connectSignals() {
        socket.setReadBufferSize(kSocketReadBuffer);
        QObject::connect(&socket, &QTcpSocket::connected, q, [this] { onConnected(); });
        QObject::connect(&socket, &QTcpSocket::readyRead, q, [this] {
            takeArrived(false);
            q->received_.raiseOwed();
        });
        QObject::connect(&socket, &QTcpSocket::errorOccurred, q,
                         [this](QAbstractSocket::SocketError error) { onError(error); });
        QObject::connect(&socket, &QTcpSocket::disconnected, q,
                         [this] { onError(QAbstractSocket::RemoteHostClosedError); });
        QObject::connect(&socket, &QTcpSocket::stateChanged, q, [this] { q->statusChanged(); });
        connectTimer.setSingleShot(true);
        QObject::connect(&connectTimer, &QTimer::timeout, q, [this] {
            socket.abort();
            lose("no answer within " + DurationText(connectTimeout));
        });
        sender.onDrained = [this] {
            if (!open && draining)
                endConnection();
        };
    }

    // --- opening and closing ---------------------------------------------------------------------

    void openLine() {
        line = q->lineToOpen();
        sender.setLine(line);
        q->clearReceived();
        loss.reset();
        open = true;
        q->statusChanged();
        if (draining && socket.state() == QAbstractSocket::ConnectedState) {
            // Closed and opened again while the last output went out: the connection goes on.
            draining = false;
            sendLine();
            return;
        }
        draining = false;
        sender.clear();
        sender.setHeld(true);
        session.reset();
        reported.reset();
        binaryRefusalTold = false;
        const std::uint64_t ticket = ++generation;
        QMetaObject::invokeMethod(
            q,
            [this, ticket] {
                if (ticket == generation && open)
                    startConnecting();
            },
            Qt::QueuedConnection);
    }

    void startConnecting() {
        // A connection that was closing goes now; its end is not a loss of the new one.
        aborting = true;
        socket.abort();
        aborting = false;
        socket.connectToHost(QString::fromStdString(address().host), address().port);
        connectTimer.start(connectTimeout);
    }

    void closeLine() {
        if (!open)
            return;
        open = false;
        ++generation;
        q->received_.cancelEvents();
        connectTimer.stop();
        if (socket.state() == QAbstractSocket::ConnectedState && sender.unreleased() > 0) {
            draining = true;
            return;
        }
        endConnection();
        q->statusChanged();
    }

    void endConnection() {
        draining = false;
        sender.clear();
        session.reset();
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.disconnectFromHost();  // what the socket holds still goes
        else
            socket.abort();
    }

    // --- the connection ----------------------------------------------------------------------------

    void onConnected() {
        connectTimer.stop();
        if (!open) {
            endConnection();
            return;
        }
        SendWithoutDelay(socket);
        if (address().rfc2217) {
            session.emplace(ComPortSession::Role::Client, line);
            answer(session->greeting());
        }
        sender.setHeld(false);
        q->notice(NetNotice::Progress, "connected to " + address().hostPort());
    }

    void takeArrived(bool whole) {
        for (;;) {
            qint64 n = socket.bytesAvailable();
            if (n <= 0)
                return;
            if (open && !whole) {
                n = std::min<qint64>(n, q->receiveRoom());
                if (n == 0)
                    return;
            }
            const QByteArray got = socket.read(n);
            const std::string_view bytes(got.constData(), static_cast<std::size_t>(got.size()));
            if (!session) {
                if (open)
                    q->received_.append(bytes);
                continue;
            }
            ComPortSession::Result r;
            session->receive(bytes, r);
            if (open)
                q->received_.append(r.data);
            answer(r.reply);
            for (const ComPortSession::Event event : r.events)
                handle(event);
        }
    }

    void handle(ComPortSession::Event event) {
        using Event = ComPortSession::Event;
        switch (event) {
            case Event::FarEndSet:
                checkMismatch();
                break;
            case Event::ComPortRefused:
                q->notice(NetNotice::Problem,
                          address().hostPort() +
                              " does not take line settings (it refused RFC 2217's COM-PORT-OPTION)");
                break;
            case Event::BinaryRefused:
                if (!binaryRefusalTold)
                    q->notice(NetNotice::Problem,
                              address().hostPort() + " refused binary mode: bytes may be changed on the way");
                binaryRefusalTold = true;
                break;
            case Event::Suspend:
            case Event::Resume:
                sender.setHeld(session->suspended());
                break;
            case Event::ComPortOn:
                break;
        }
    }

    void answer(const std::string& bytes) {
        if (bytes.empty() || socket.bytesToWrite() > kAnswerBound)
            return;
        socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    void sendLine() {
        if (!session)
            return;
        std::string out;
        session->setLine(line, out);
        answer(out);
    }

    void checkMismatch() {
        const auto text = LineMismatch(session->farEnd(), line);
        if (text == reported)
            return;
        reported = text;
        if (text && q->onSettingsMismatch)
            q->onSettingsMismatch(*text);
    }

    // --- loss ----------------------------------------------------------------------------------------

    void onError(QAbstractSocket::SocketError error) {
        if (aborting)
            return;
        if (!open) {
            if (draining && socket.state() != QAbstractSocket::ConnectedState)
                endConnection();
            return;
        }
        lose(ReasonOf(error, socket, address()));
    }

    void lose(std::string reason) { loss.lose(std::move(reason)); }

    // The line as a loss leaves it: what arrived stays readable, the connection goes.
    void closeLost() {
        takeArrived(true);
        open = false;
        ++generation;
        connectTimer.stop();
        sender.clear();
        session.reset();
        socket.abort();
        q->statusChanged();
    }
};

NetClient::NetClient(NetAddress address, LineClock clock, QObject* parent)
    : NetControl(std::move(address), parent), d_(std::make_unique<Impl>(this, std::move(clock))) {
    d_->connectSignals();
}

NetClient::~NetClient() {
    QObject::disconnect(&d_->socket, nullptr, this, nullptr);
    d_->sender.onDrained = nullptr;
}

void NetClient::applyLine(const LineSettings& line) {
    d_->line = line;
    d_->sender.setLine(line);
    d_->sendLine();
}

void NetClient::applyPace() {
    d_->sender.setPaced(pace_ == NetPace::Line);
}

void NetClient::setPortOpen(bool open) {
    if (open)
        d_->openLine();
    else
        d_->closeLine();
}

bool NetClient::portOpen() const {
    return d_->open;
}

OutputResult NetClient::output(std::string_view text) {
    return outputOverdue(text, {});
}

OutputResult NetClient::outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) {
    if (!d_->open)
        throw CommError(devicePath(), "port not open");
    return d_->sender.offer(text, overdue);
}

std::string NetClient::statusText() const {
    if (connected())
        return "connected to " + address_.hostPort();
    if (d_->open && !d_->loss.queued())
        return "connecting to " + address_.hostPort();
    return address_.hostPort() + ", not connected";
}

std::int64_t NetClient::pendingOutput() const {
    return d_->sender.waiting();
}

std::int64_t NetClient::discardUnsent() {
    return d_->sender.discardUnsent();
}

void NetClient::setConnectTimeout(std::chrono::milliseconds timeout) {
    d_->connectTimeout = timeout;
}

bool NetClient::connected() const {
    return d_->socket.state() == QAbstractSocket::ConnectedState;
}

void NetClient::resumeReading() {
    d_->takeArrived(false);
}

}  // namespace quelt
