#include "session/stop_signals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

namespace quelt {

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

sigset_t StopSignals::Set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void StopSignals::BlockInProcess() {
    const sigset_t set = Set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> onStop, QObject* parent)
    : QObject(parent), onStop_(std::move(onStop)) {
    const sigset_t set = Set();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        std::perror("quelt: signalfd (SIGINT, SIGTERM and SIGHUP will wait until the program ends)");
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readSignals(); });
}

StopSignals::~StopSignals() {
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignals::readSignals() {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (stopped_) {
            // The first signal's work is under way; this one only waited for it.
            if (onRepeat)
                onRepeat(static_cast<int>(info.ssi_signo));
            continue;
        }
        stopped_ = true;
        if (onStop_)
            onStop_(static_cast<int>(info.ssi_signo));
    }
}

StopWait::StopWait() {
    const sigset_t set = StopSignals::Set();
    fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

StopWait::~StopWait() {
    if (fd_ >= 0)
        ::close(fd_);
}

int StopWait::untilReadable(int fd) {
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
        if (::poll(waits, fd_ >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        signalfd_siginfo stop{};
        if (waits[1].revents != 0 && ::read(fd_, &stop, sizeof stop) == sizeof stop)
            return static_cast<int>(stop.ssi_signo);
        if (waits[0].revents != 0)
            return 0;
    }
}

}  // namespace quelt
