#include "simulator/scale_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QMetaObject>

#include "net/net_address.h"

namespace quelt {

ScaleLine::ScaleLine(LineChoice choice, QObject* parent) : QObject(parent), choice_(std::move(choice)) {
    make();
}

ScaleLine::~ScaleLine() = default;

void ScaleLine::make() {
    comm_ = MakeLine(choice_);
    if (isVirtual())
        lastSlave_ = comm_->slavePath();
    const auto tell = [this](const std::string& message) {
        if (onNotice)
            onNotice(message);
    };
    comm_->onSettingsMismatch = tell;
    comm_->onNotice = [tell](LineNotice, const std::string& message) { tell(message); };
    if (comm_->servesHosts())
        followHosts();
    comm_->setCommPort(1);
    comm_->setSettings(choice_.settings);
    comm_->setInputLen(0);
    comm_->onComm = [this] {
        if (onReceived)
            onReceived();
    };
    comm_->onPortLost = [this](const std::string& reason) {
        if (onLost)
            onLost(reason);
    };
}

void ScaleLine::followHosts() {
    comm_->onHostData = [this](int host, std::string_view bytes) {
        if (onHostData)
            onHostData(host, bytes);
    };
    comm_->onHostChange = [this](LineHostChange change, const LineHost& host, const std::string& text) {
        using Change = LineHostChange;
        if (change == Change::Connected && down_) {
            // Hung up: the scale is off, and takes no connection until it is back.
            comm_->disconnectHosts();
            if (onHostChange)
                onHostChange(HostChange::Refused, 0, "host " + host.peer + " refused: the line is hung up");
            return;
        }
        if (change == Change::Left)
            goneSkipped_ += host.skipped;
        if (onHostChange) {
            onHostChange(change == Change::Connected ? HostChange::Joined
                         : change == Change::Left    ? HostChange::Left
                                                     : HostChange::Refused,
                         host.id, text);
        }
    };
}

LineControl& ScaleLine::control() const {
    return *comm_;
}

void ScaleLine::open() {
    dropped_.reset();
    if (!comm_)
        make();
    comm_->setPortOpen(true);
    down_ = false;
}

void ScaleLine::hangUp() {
    if (!comm_)
        return;
    if (comm_->servesHosts()) {
        down_ = true;
        const std::vector<LineHost> cut = comm_->hosts();
        comm_->disconnectHosts();
        comm_->setPortOpen(false);
        for (const LineHost& host : cut) {
            goneSkipped_ += host.skipped;
            if (onHostChange)
                onHostChange(HostChange::Left, host.id, "host " + host.peer + " cut off by the hang-up");
        }
        return;
    }
    if (isVirtual() && !choice_.link.empty()) {
        comm_->onComm = nullptr;
        comm_->onPortLost = nullptr;
        comm_->setPortOpen(false);
        dropped_ = std::move(comm_);
        QMetaObject::invokeMethod(
            this, [this] { dropped_.reset(); }, Qt::QueuedConnection);
        return;
    }
    comm_->setPortOpen(false);
}

bool ScaleLine::takesOverdue() const {
    // Unpaced, a network line has no line time to wait for: a frame goes when it is due.
    return isVirtual() || (choice_.paced && NetFormOf(choice_.port) != NetForm::None);
}

bool ScaleLine::isOpen() const {
    return comm_ && comm_->portOpen();
}

OutputResult ScaleLine::write(std::string_view bytes) {
    return control().output(bytes);
}

OutputResult ScaleLine::writeOverdue(std::string_view bytes, std::chrono::nanoseconds overdue) {
    return control().outputOverdue(bytes, overdue);
}

OutputResult ScaleLine::writeTo(int host, std::string_view bytes) {
    return control().outputTo(host, bytes);
}

std::int64_t ScaleLine::skippedForHosts() const {
    return goneSkipped_ + (comm_ ? comm_->skippedForHosts() : 0);
}

void ScaleLine::countSkippedFor(int host, std::int64_t pieces) {
    if (comm_)
        comm_->countSkipped(host, pieces);
}

std::string ScaleLine::take() {
    return comm_ ? comm_->input() : std::string();
}

std::int64_t ScaleLine::pendingOutput() const {
    return comm_ ? comm_->pendingOutput() : 0;
}

void ScaleLine::keepUnsent(std::int64_t keep) {
    if (comm_)
        comm_->keepUnsent(keep);
}

void ScaleLine::dropOutput() {
    // A virtual port cuts its queue, a device's driver drops its own whole.
    if (comm_) {
        comm_->keepUnsent(0);
        comm_->discardOutput();
    }
}

std::int64_t ScaleLine::unreadByFarEnd() const {
    return comm_ ? comm_->unreadByFarEnd() : 0;
}

std::string ScaleLine::farEndPath() const {
    if (servesHosts())
        return comm_->listeningOn();
    if (!isVirtual())
        return choice_.port;
    return choice_.link.empty() ? lastSlave_ : choice_.link;
}

std::string ScaleLine::whereText() const {
    const std::string unpaced = !choice_.paced && NetFormOf(choice_.port) != NetForm::None ? ", unpaced" : "";
    if (!servesHosts())
        return SessionLine::whereText() + unpaced;
    return "listening on " + comm_->listeningOn() + (choice_.rfc2217Server ? " (RFC 2217)" : "") +
           " for up to " + std::to_string(comm_->maxHosts()) + " hosts" + unpaced;
}

}  // namespace quelt
