#include "session/stop_signals.h"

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

}  // namespace quelt
