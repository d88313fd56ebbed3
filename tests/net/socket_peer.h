#pragma once
// The far end of a network line in the tests: plain POSIX sockets on the loopback addresses, with
// nothing of the program's own networking in them. A peer reads whatever arrives into its buffer
// and writes what it is given as the socket takes it, both from the event loop (socket notifiers),
// so that a test can pump the loop until a condition holds without a thread. A listener accepts
// peers the same way.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelt::test {

// 127.0.0.1 or ::1 with a port, as a socket address.
struct Loopback {
    bool v6 = false;
    std::uint16_t port = 0;

    sockaddr_storage address() const {
        sockaddr_storage storage{};
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(port);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&storage);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(port);
        }
        return storage;
    }
    socklen_t length() const { return v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }
};

class Peer {
public:
    // Connects at once (to a listening socket the kernel completes the connection itself).
    // `receiveBuffer` > 0 makes the kernel's receive buffer that small, for a peer that stalls.
    static std::unique_ptr<Peer> connectTo(Loopback to, int receiveBuffer = 0) {
        const int fd = ::socket(to.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            throw std::runtime_error("socket");
        if (receiveBuffer > 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        const sockaddr_storage address = to.address();
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), to.length()) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return nullptr;
        }
        return std::make_unique<Peer>(fd);
    }

    explicit Peer(int fd) : fd_(fd) {
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { readNow(); });
        writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        writable_->setEnabled(false);
        QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { writeNow(); });
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() { close(); }

    // Everything received so far; take() empties it.
    const std::string& received() const { return received_; }
    std::string take() { return std::exchange(received_, {}); }
    // The far end closed its side (or reset it), after everything it sent was read.
    bool ended() const { return ended_; }
    std::int64_t unsent() const { return static_cast<std::int64_t>(out_.size()); }

    // Queues `bytes`; they go as the socket takes them.
    void send(std::string_view bytes) {
        out_.append(bytes);
        writeNow();
    }
    // Stops reading, so that the kernel's buffers fill and the far end is held up.
    void stopReading() { readable_->setEnabled(false); }
    void resumeReading() {
        readable_->setEnabled(true);
        readNow();
    }
    void close() {
        readable_.reset();
        writable_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    // This end's own port, as the far end names the peer.
    std::uint16_t localPort() const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                             : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }

private:
    void readNow() {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended_ = true;
                readable_->setEnabled(false);
            }
            return;
        }
    }
    void writeNow() {
        while (!out_.empty()) {
            const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
            if (n > 0) {
                out_.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        writable_->setEnabled(!out_.empty());
    }

    int fd_;
    std::string received_;
    std::string out_;
    bool ended_ = false;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
};

// A listening socket on 127.0.0.1 or ::1 at a free port; connections become peers as they arrive.
// One that does not accept, with a backlog of 0, has the kernel complete one connection and leave
// every later one unanswered.
class Listener {
public:
    explicit Listener(bool v6 = false, bool accepting = true) : v6_(v6) {
        fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        Loopback any{v6, 0};
        const sockaddr_storage address = any.address();
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), any.length()) != 0 ||
            ::listen(fd_, accepting ? 16 : 0) != 0)
            throw std::runtime_error("listen");
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
        port_ = v6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                   : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        if (!accepting)
            return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { acceptNow(); });
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { close(); }

    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return (v6_ ? "[::1]:" : "127.0.0.1:") + std::to_string(port_); }
    // Connections accepted so far, oldest first.
    std::vector<std::unique_ptr<Peer>>& peers() { return peers_; }
    void close() {
        notifier_.reset();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    void acceptNow() {
        for (;;) {
            const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            peers_.push_back(std::make_unique<Peer>(fd));
        }
    }

    bool v6_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

// The descriptor of this process that holds the other end of `peer`'s connection, as the kernel
// has it (its address is the peer's far end, and its far end the peer's address), or -1: the
// program's own socket, whichever object made it.
inline int FarEndOf(const Peer& peer) {
    auto same = [](const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b,
                   socklen_t bLength) { return aLength == bLength && std::memcmp(&a, &b, aLength) == 0; };
    sockaddr_storage self{};
    sockaddr_storage far{};
    socklen_t selfLength = sizeof self;
    socklen_t farLength = sizeof far;
    if (::getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
        ::getpeername(peer.fd(), reinterpret_cast<sockaddr*>(&far), &farLength) != 0)
        return -1;
    for (int fd = 0; fd < 4096; ++fd) {
        if (fd == peer.fd())
            continue;
        sockaddr_storage local{};
        sockaddr_storage remote{};
        socklen_t localLength = sizeof local;
        socklen_t remoteLength = sizeof remote;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) == 0 &&
            same(local, localLength, far, farLength) && same(remote, remoteLength, self, selfLength))
            return fd;
    }
    return -1;
}

// Whether the socket hands small writes to the network at once (TCP_NODELAY), rather than holding
// them until the peer acknowledges what went before.
inline bool SendsWithoutDelay(int fd) {
    int on = 0;
    socklen_t length = sizeof on;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

// A clock the tests move by hand, for the line's pace.
struct FakeLineClock {
    std::chrono::nanoseconds now{1'000'000'000};
    std::function<std::chrono::nanoseconds()> function() {
        return [this] { return now; };
    }
};

}  // namespace quelt::test
