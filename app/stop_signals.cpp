#include "app/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

namespace quelt {

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &stop, &previous_); error != 0)
        throw std::system_error(error, std::generic_category(), "blocking the stop signals");
    fd_ = ::signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        throw std::system_error(error, std::generic_category(), "reading the stop signals");
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
}

StopSignals::~StopSignals() {
    notifier_.reset();
    ::close(fd_);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::readSignals() {
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = ::read(fd_, &info, sizeof info);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof info))
            return;
        if (onSignal)
            onSignal(static_cast<int>(info.ssi_signo));
    }
}

}  // namespace quelt
