#include "simulator/scale_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QMetaObject>

#include "net/net_control.h"
#include "net/net_server.h"
#include "serial/com_map.h"
#include "serial/comm_error.h"
#include "serial/mscomm.h"
#include "serial/virtual_port.h"

namespace quelt {

ScaleLine::ScaleLine(LineChoice choice, QObject* parent) : QObject(parent), choice_(std::move(choice)) {
    make();
}

ScaleLine::~ScaleLine() = default;

void ScaleLine::make() {
    if (isVirtual()) {
        auto port = std::make_unique<VirtualPort>(choice_.link);
        virtualPort_ = port.get();
        lastSlave_ = port->slavePath();
        port->onSettingsMismatch = [this](const std::string& message) {
            if (onNotice)
                onNotice(message);
        };
        comm_ = std::move(port);
    } else if (NetFormOf(choice_.port) != NetForm::None) {
        makeNet();
    } else {
        ComMap map;
        map.devices[0] = choice_.port;
        auto device = std::make_unique<MSComm>(map);
        device_ = device.get();
        comm_ = std::move(device);
    }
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

void ScaleLine::makeNet() {
    std::unique_ptr<NetControl> net = MakeNetControl(choice_.port, choice_.settings, choice_.rfc2217Server);
    net_ = net.get();
    const auto tell = [this](const std::string& message) {
        if (onNotice)
            onNotice(message);
    };
    net->onSettingsMismatch = tell;
    net->onNotice = [tell](NetNotice, const std::string& message) { tell(message); };
    server_ = dynamic_cast<NetServer*>(net_);
    if (server_) {
        server_->onHostData = [this](int host, std::string_view bytes) {
            if (onHostData)
                onHostData(host, bytes);
        };
        server_->onHostChange = [this](NetServer::HostChange change, const NetServer::Host& host,
                                       const std::string& text) {
            using Change = NetServer::HostChange;
            if (change == Change::Connected && down_) {
                // Hung up: the scale is off, and takes no connection until it is back.
                server_->disconnectHosts();
                if (onHostChange)
                    onHostChange(HostChange::Refused, 0,
                                 "host " + host.peer + " refused: the line is hung up");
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
    comm_ = std::move(net);
}

CommControl& ScaleLine::control() const {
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
    if (server_) {
        down_ = true;
        const std::vector<NetServer::Host> cut = server_->hosts();
        server_->disconnectHosts();
        comm_->setPortOpen(false);
        for (const NetServer::Host& host : cut) {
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
        virtualPort_ = nullptr;
        dropped_ = std::move(comm_);
        QMetaObject::invokeMethod(
            this, [this] { dropped_.reset(); }, Qt::QueuedConnection);
        return;
    }
    comm_->setPortOpen(false);
}

bool ScaleLine::isOpen() const {
    return comm_ && comm_->portOpen();
}

OutputResult ScaleLine::write(std::string_view bytes) {
    return control().output(bytes);
}

OutputResult ScaleLine::writeOverdue(std::string_view bytes, std::chrono::nanoseconds overdue) {
    return virtualPort_ ? virtualPort_->outputOverdue(bytes, overdue) : write(bytes);
}

OutputResult ScaleLine::writeTo(int host, std::string_view bytes) {
    return server_ ? server_->outputTo(host, bytes) : write(bytes);
}

std::int64_t ScaleLine::skippedForHosts() const {
    std::int64_t skipped = goneSkipped_;
    if (server_) {
        for (const NetServer::Host& host : server_->hosts())
            skipped += host.skipped;
    }
    return skipped;
}

void ScaleLine::countSkippedFor(int host, std::int64_t pieces) {
    if (server_)
        server_->countSkipped(host, pieces);
}

std::string ScaleLine::take() {
    return comm_ ? comm_->input() : std::string();
}

std::int64_t ScaleLine::pendingOutput() const {
    if (virtualPort_)
        return virtualPort_->pendingOutput();
    if (net_)
        return net_->pendingOutput();
    return device_ ? device_->pendingOutput() : 0;
}

void ScaleLine::keepUnsent(std::int64_t keep) {
    if (virtualPort_)
        virtualPort_->keepUnsent(keep);
}

void ScaleLine::dropOutput() {
    if (virtualPort_)
        virtualPort_->keepUnsent(0);
    else if (device_)
        device_->discardOutput();
}

std::int64_t ScaleLine::unreadByFarEnd() const {
    return virtualPort_ ? virtualPort_->unreadByFarEnd() : 0;
}

std::string ScaleLine::farEndPath() const {
    if (server_)
        return server_->listeningOn();
    if (!isVirtual())
        return choice_.port;
    return choice_.link.empty() ? lastSlave_ : choice_.link;
}

std::string ScaleLine::whereText() const {
    if (!server_)
        return SessionLine::whereText();
    return "listening on " + server_->listeningOn() + (choice_.rfc2217Server ? " (RFC 2217)" : "") +
           " for up to " + std::to_string(NetServer::kMaxHosts) + " hosts";
}

}  // namespace quelt
