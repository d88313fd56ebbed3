#include "app/scale_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QMetaObject>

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
            if (onMismatch)
                onMismatch(message);
        };
        comm_ = std::move(port);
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

CommControl& ScaleLine::control() const {
    return *comm_;
}

void ScaleLine::open() {
    dropped_.reset();
    if (!comm_)
        make();
    comm_->setPortOpen(true);
}

void ScaleLine::hangUp() {
    if (!comm_)
        return;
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

std::string ScaleLine::take() {
    return comm_ ? comm_->input() : std::string();
}

std::int64_t ScaleLine::pendingOutput() const {
    if (virtualPort_)
        return virtualPort_->pendingOutput();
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
    if (!isVirtual())
        return choice_.port;
    return choice_.link.empty() ? lastSlave_ : choice_.link;
}

}  // namespace quelt
