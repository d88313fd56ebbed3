#include "serial/port_loss.h"

#include <QMetaObject>
#include <QObject>

#include "serial/comm_control.h"

namespace quelt {

PortLoss::PortLoss(QObject& context, CommControl& control, std::function<bool()> isOpen,
                   std::function<void()> close)
    : context_(context), control_(control), isOpen_(std::move(isOpen)), close_(std::move(close)) {}

void PortLoss::lose(std::string reason) {
    if (!isOpen_() || queued_)
        return;
    queued_ = true;
    reason_ = std::move(reason);
    // Closed from the queue, not inside the notifier's, the timer's or the port's own call.
    QMetaObject::invokeMethod(
        &context_, [this] { handle(); }, Qt::QueuedConnection);
}

void PortLoss::reset() {
    queued_ = false;
    reason_.clear();
}

void PortLoss::handle() {
    if (!isOpen_())
        return;  // closed by the caller in the meantime: nothing left to report
    close_();
    if (control_.onPortLost)
        control_.onPortLost(reason_);
}

}  // namespace quelt
