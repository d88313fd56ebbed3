#include "net/net_server.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <optional>

#include "net/com_port_session.h"
#include "serial/comm_error.h"

namespace quelt {

namespace {

// What a host's socket reads ahead of the receive queue; the rest waits in the network.
constexpr qint64 kSocketReadBuffer = 1024 * 1024;
// What one host's bytes may take of a turn of the event loop when they go to onHostData: a host
// that floods its scale is served a slice at a time, with every other socket and timer of the
// loop in between, so that it never holds up the others (a fleet's scales share the loop).
constexpr qint64 kHostSlice = 2048;
// Answers to a host's negotiation are dropped while this much waits unsent for it.
constexpr qint64 kAnswerBound = 64 * 1024;

std::string HostCount(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " host" : " hosts");
}

// "127.0.0.1:50312", "[::1]:50312"; an IPv4 host on a server that listens on [::] (which the
// socket names ::ffff:127.0.0.1) as IPv4.
std::string PeerOf(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        bool mapped = v6[10] == 0xFF && v6[11] == 0xFF;
        for (int i = 0; i < 10; ++i)
            mapped = mapped && v6[i] == 0;
        if (mapped)
            address = QHostAddress((quint32(v6[12]) << 24) | (quint32(v6[13]) << 16) |
                                   (quint32(v6[14]) << 8) | quint32(v6[15]));
    }
    address.setScopeId(QString());
    return NetAddress{NetAddress::Scheme::Tcp, false, address.toString().toStdString(), socket.peerPort()}
        .hostPort();
}

std::string ListenReason(const QTcpServer& server, std::uint16_t port) {
    switch (server.serverError()) {
        case QAbstractSocket::AddressInUseError:
            return "the port is in use";
        case QAbstractSocket::SocketAccessError:
            return port != 0 && port < 1024
                       ? "permission denied (ports below 1024 need root or CAP_NET_BIND_SERVICE)"
                       : "permission denied";
        case QAbstractSocket::SocketAddressNotAvailableError:
            return "the address is not on this machine";
        default:
            return server.errorString().toStdString();
    }
}

}  // namespace

struct NetServer::Impl {
    struct Connection {
        int id = 0;
        std::string peer;
        QTcpSocket* socket = nullptr;  // a child of the server object
        std::unique_ptr<PacedSender> sender;
        std::optional<ComPortSession> session;
        std::optional<std::string> reported;
        std::int64_t skipped = 0;
        bool binaryRefusalTold = false;
        bool leaving = false;
        bool sliceOwed = false;  // the rest of what it sent is taken on a later turn
    };

    Impl(NetServer* owner, LineClock c) : q(owner), clock(std::move(c)) {}

    NetServer* q;
    LineClock clock;
    QTcpServer server;
    std::vector<std::unique_ptr<Connection>> hosts;
    // Hosts dropped while their own handlers may still be running; they go on the next turn.
    std::vector<std::unique_ptr<Connection>> dropped;
    int nextId = 1;
    LineSettings line;
    bool open = false;
    bool listening = false;
    bool skipWithNoHost = false;

    const NetAddress& address() const { return q->address_; }

    void connectSignals() {
        QObject::connect(&server, &QTcpServer::newConnection, q, [this] { accept(); });
    }

    void listen() {
        const QHostAddress bindTo = address().host == "::"
                                        ? QHostAddress(QHostAddress::Any)
                                        : QHostAddress(QString::fromStdString(address().host));
        if (!server.listen(bindTo, address().port))
            throw CommError(q->devicePath(), ListenReason(server, address().port));
        listening = true;
        q->statusChanged();
    }

    // --- hosts -------------------------------------------------------------------------------------

    void accept() {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            const std::string peer = PeerOf(*socket);
            if (hosts.size() >= kMaxHosts) {
                told(HostChange::Refused, Host{0, peer, 0, 0},
                     "host " + peer + " refused: " + HostCount(kMaxHosts) + " are connected already");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            socket->setParent(q);
            socket->setReadBufferSize(kSocketReadBuffer);
            SendWithoutDelay(*socket);
            auto c = std::make_unique<Connection>();
            c->id = nextId++;
            c->peer = peer;
            c->socket = socket;
            c->sender = std::make_unique<PacedSender>(*socket, address().rfc2217, clock);
            c->sender->setLine(line);
            c->sender->setPaced(q->pace_ == NetPace::Line);
            Connection* host = c.get();
            QObject::connect(socket, &QTcpSocket::readyRead, q, [this, host] {
                takeArrived(*host, false);
                q->received_.raiseOwed();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, q, [this, host] { leave(*host); });
            QObject::connect(socket, &QTcpSocket::errorOccurred, q, [this, host] {
                if (host->socket->state() != QAbstractSocket::ConnectedState)
                    leave(*host);
            });
            hosts.push_back(std::move(c));
            if (address().rfc2217) {
                host->session.emplace(ComPortSession::Role::Server, line);
                answer(*host, host->session->greeting());
            }
            q->statusChanged();
            told(HostChange::Connected, Host{host->id, peer, 0, 0},
                 "host " + peer + " connected (" + HostCount(hosts.size()) + ")");
            // What it sent with its connection (nothing when the change dropped it).
            takeArrived(*host, false);
        }
    }

    // A host that went: what it sent last is taken, and it is out of the list at once.
    void leave(Connection& host) {
        if (host.leaving)
            return;
        takeArrived(host, true);
        if (!host.socket)
            return;  // dropped by a handler of what it sent
        std::string text = "host " + host.peer + " left (" + HostCount(hosts.size() - 1) + ")";
        if (host.skipped > 0)
            text += "; " + std::to_string(host.skipped) + " skipped for it";
        drop(host);
        told(HostChange::Left, Host{host.id, host.peer, host.skipped, 0}, text);
    }

    // A refused host is a problem a user must know of; the others are the line's comings and goings.
    void told(HostChange change, const Host& host, const std::string& text) const {
        if (q->onHostChange)
            q->onHostChange(change, host, text);
        else
            q->notice(change == HostChange::Refused ? NetNotice::Problem : NetNotice::Progress, text);
    }

    // Cuts the host off: its socket goes, and the rest of it on the next turn, as its own handlers
    // may be running.
    void drop(Connection& host) {
        if (!host.socket)
            return;
        host.leaving = true;
        host.sender.reset();
        QObject::disconnect(host.socket, nullptr, q, nullptr);
        host.socket->abort();
        host.socket->deleteLater();
        host.socket = nullptr;
        const auto it =
            std::find_if(hosts.begin(), hosts.end(), [&host](const auto& c) { return c.get() == &host; });
        if (it == hosts.end())
            return;
        dropped.push_back(std::move(*it));
        hosts.erase(it);
        q->statusChanged();
        if (dropped.size() == 1)
            QMetaObject::invokeMethod(
                q, [this] { dropped.clear(); }, Qt::QueuedConnection);
    }

    void dropAll() {
        while (!hosts.empty())
            drop(*hosts.back());
    }

    Connection* find(int id) const {
        for (const auto& host : hosts)
            if (host->id == id)
                return host.get();
        return nullptr;
    }

    // --- receiving ---------------------------------------------------------------------------------

    // What a host sent: received while open, discarded while closed; its negotiation is answered
    // either way.
    void takeArrived(Connection& host, bool whole) {
        qint64 taken = 0;
        while (host.socket && (!host.leaving || whole)) {
            qint64 n = host.socket->bytesAvailable();
            if (n <= 0)
                return;
            const bool keep = open;
            if (keep && !whole && !q->onHostData) {
                n = std::min<qint64>(n, q->receiveRoom());
                if (n == 0)
                    return;
            }
            if (keep && !whole && q->onHostData) {
                if (taken >= kHostSlice) {
                    owe(host);
                    return;
                }
                n = std::min(n, kHostSlice - taken);
            }
            taken += n;
            const QByteArray got = host.socket->read(n);
            std::string_view data(got.constData(), static_cast<std::size_t>(got.size()));
            ComPortSession::Result r;
            if (host.session) {
                host.session->receive(data, r);
                data = r.data;
                answer(host, r.reply);
                for (const ComPortSession::Event event : r.events)
                    handle(host, event);
            }
            if (!keep || data.empty())
                continue;
            if (q->onHostData)
                q->onHostData(host.id, data);
            else
                q->received_.append(data);
        }
    }

    // The rest of a host's bytes on the loop's next turn; readyRead comes only with new bytes.
    void owe(Connection& host) {
        if (host.sliceOwed)
            return;
        host.sliceOwed = true;
        QMetaObject::invokeMethod(
            q,
            [this, id = host.id] {
                if (Connection* c = find(id)) {
                    c->sliceOwed = false;
                    takeArrived(*c, false);
                }
            },
            Qt::QueuedConnection);
    }

    void handle(Connection& host, ComPortSession::Event event) {
        using Event = ComPortSession::Event;
        switch (event) {
            case Event::FarEndSet:
                checkMismatch(host);
                break;
            case Event::Suspend:
            case Event::Resume:
                if (host.sender)
                    host.sender->setHeld(host.session->suspended());
                break;
            case Event::BinaryRefused:
                if (!host.binaryRefusalTold)
                    q->notice(NetNotice::Problem,
                              "host " + host.peer + " refused binary mode: bytes may be changed on the way");
                host.binaryRefusalTold = true;
                break;
            case Event::ComPortOn:
            case Event::ComPortRefused:
                break;
        }
    }

    void answer(Connection& host, const std::string& bytes) {
        if (bytes.empty() || host.socket->bytesToWrite() > kAnswerBound)
            return;
        host.socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    void checkMismatch(Connection& host) {
        if (!host.session)
            return;
        const auto text = LineMismatch(host.session->farEnd(), line);
        if (text == host.reported)
            return;
        host.reported = text;
        if (text && q->onSettingsMismatch)
            q->onSettingsMismatch("host " + host.peer + ": " + *text);
    }

    void setLine(const LineSettings& settings) {
        line = settings;
        for (const auto& host : hosts) {
            if (host->sender)
                host->sender->setLine(line);
            if (host->session) {
                std::string none;
                host->session->setLine(line, none);
            }
        }
        for (const auto& host : hosts)
            checkMismatch(*host);
    }

    OutputResult offer(Connection& host, std::string_view text, std::chrono::nanoseconds overdue = {}) {
        const OutputResult result = host.sender->offer(text, overdue);
        if (result == OutputResult::Skipped)
            ++host.skipped;
        return result;
    }
};

NetServer::NetServer(NetAddress address, LineClock clock, QObject* parent)
    : NetControl(std::move(address), parent), d_(std::make_unique<Impl>(this, std::move(clock))) {
    d_->connectSignals();
}

NetServer::~NetServer() {
    QObject::disconnect(&d_->server, nullptr, this, nullptr);
    for (const auto& host : d_->hosts)
        QObject::disconnect(host->socket, nullptr, this, nullptr);
}

void NetServer::applyLine(const LineSettings& line) {
    d_->setLine(line);
}

void NetServer::applyPace() {
    for (const auto& host : d_->hosts)
        host->sender->setPaced(pace_ == NetPace::Line);
}

void NetServer::setPortOpen(bool open) {
    if (!open) {
        if (d_->open) {
            d_->open = false;
            received_.cancelEvents();
        }
        return;
    }
    const LineSettings line = lineToOpen();
    if (!d_->listening)
        d_->listen();
    d_->setLine(line);
    clearReceived();
    d_->open = true;
}

bool NetServer::portOpen() const {
    return d_->open;
}

OutputResult NetServer::output(std::string_view text) {
    return outputOverdue(text, {});
}

OutputResult NetServer::outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) {
    if (!d_->open)
        throw CommError(devicePath(), "port not open");
    bool taken = d_->hosts.empty() && !d_->skipWithNoHost;
    for (const auto& host : d_->hosts)
        taken = d_->offer(*host, text, overdue) == OutputResult::Written || taken;
    return taken ? OutputResult::Written : OutputResult::Skipped;
}

std::int64_t NetServer::skippedForHosts() const {
    std::int64_t skipped = 0;
    for (const auto& host : d_->hosts)
        skipped += host->skipped;
    return skipped;
}

OutputResult NetServer::outputTo(int host, std::string_view text) {
    if (!d_->open)
        throw CommError(devicePath(), "port not open");
    Impl::Connection* c = d_->find(host);
    return c ? d_->offer(*c, text) : OutputResult::Skipped;
}

void NetServer::countSkipped(int host, std::int64_t texts) {
    for (const auto& c : d_->hosts)
        if (host == 0 || c->id == host)
            c->skipped += texts;
}

void NetServer::setSkippedWithNoHost(bool skipped) {
    d_->skipWithNoHost = skipped;
}

std::string NetServer::statusText() const {
    if (!d_->listening)
        return "listen on " + address_.hostPort() + ", not listening yet";
    return "listening on " + listeningOn() + ", " + HostCount(d_->hosts.size());
}

std::int64_t NetServer::pendingOutput() const {
    std::int64_t total = 0;
    for (const auto& host : d_->hosts)
        total += host->sender->waiting();
    return total;
}

std::int64_t NetServer::discardUnsent() {
    std::int64_t most = 0;
    for (const auto& host : d_->hosts)
        most = std::max(most, host->sender->discardUnsent());
    return most;
}

std::vector<NetServer::Host> NetServer::hosts() const {
    std::vector<Host> list;
    for (const auto& host : d_->hosts)
        list.push_back(Host{host->id, host->peer, host->skipped, host->sender->waiting()});
    return list;
}

void NetServer::disconnectHosts() {
    d_->dropAll();
}

std::string NetServer::listeningOn() const {
    if (!d_->listening)
        return address_.hostPort();
    NetAddress actual = address_;
    actual.port = d_->server.serverPort();
    return actual.hostPort();
}

std::uint16_t NetServer::listeningPort() const {
    return d_->listening ? d_->server.serverPort() : address_.port;
}

void NetServer::resumeReading() {
    // By number: a handler of what arrives may drop hosts meanwhile.
    std::vector<int> ids;
    for (const auto& host : d_->hosts)
        ids.push_back(host->id);
    for (const int id : ids)
        if (Impl::Connection* host = d_->find(id))
            d_->takeArrived(*host, false);
}

}  // namespace quelt
