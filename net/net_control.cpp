#include "net/net_control.h"

#include <QMetaObject>

#include "net/net_client.h"
#include "net/net_server.h"
#include "serial/comm_error.h"

namespace quelt {

NetControl::NetControl(NetAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address)), received_(this, onComm) {}

void NetControl::setCommPort(std::int16_t n) {
    if (portOpen())
        throw CommError(devicePath(), "port already open");
    if (n < 1 || n > 4)
        throw CommError("COM " + std::to_string(n), "no such port number (1 to 4)");
    commPort_ = n;
}

void NetControl::setSettings(const std::string& settings) {
    if (!portOpen()) {
        settings_ = settings;
        return;
    }
    const auto parsed = ParseSettings(settings);
    if (!parsed)
        throw CommError(devicePath(), "invalid line settings \"" + settings + "\"");
    settings_ = settings;
    applyLine(*parsed);
}

void NetControl::setPace(NetPace pace) {
    pace_ = pace;
    applyPace();
}

LineSettings NetControl::lineToOpen() const {
    if (portOpen())
        throw CommError(devicePath(), "port already open");
    const auto parsed = ParseSettings(settings_);
    if (!parsed)
        throw CommError(devicePath(), "invalid line settings \"" + settings_ + "\"");
    return *parsed;
}

void NetControl::setInputLen(std::int16_t n) {
    if (n < 0)
        throw CommError(devicePath(), "InputLen must not be negative");
    inputLen_ = n;
}

std::string NetControl::input() {
    std::string text = received_.take(inputLen_);
    tookInput();
    return text;
}

void NetControl::appendInput(std::string& text) {
    received_.takeInto(text, inputLen_);
    tookInput();
}

void NetControl::tookInput() {
    if (!readingPaused_ || received_.waiting() > kReceiveHold / 2)
        return;
    readingPaused_ = false;
    QMetaObject::invokeMethod(
        this, [this] { resumeReading(); }, Qt::QueuedConnection);
}

std::int64_t NetControl::receiveRoom() {
    const std::int64_t room = kReceiveHold - received_.waiting();
    if (room > 0)
        return room;
    readingPaused_ = true;
    return 0;
}

void NetControl::clearReceived() {
    received_.clear();
    tookInput();
}

void NetControl::notice(NetNotice kind, const std::string& message) const {
    if (onNotice)
        onNotice(kind, message);
}

void NetControl::statusChanged() const {
    if (onStatusChanged)
        onStatusChanged();
}

std::unique_ptr<NetControl> MakeNetControl(const NetAddress& address, const std::string& settings,
                                           LineClock clock) {
    std::unique_ptr<NetControl> control;
    if (address.isServer())
        control = std::make_unique<NetServer>(address, std::move(clock));
    else
        control = std::make_unique<NetClient>(address, std::move(clock));
    control->setSettings(settings);
    return control;
}

std::unique_ptr<NetControl> MakeNetControl(std::string_view deviceText, const std::string& settings,
                                           bool rfc2217Server, LineClock clock) {
    NetAddressParse parsed = ParseNetDevice(deviceText);
    if (!parsed.address)
        throw CommError(std::string(deviceText), parsed.error);
    if (parsed.address->isServer())
        parsed.address->rfc2217 = rfc2217Server;
    return MakeNetControl(*parsed.address, settings, std::move(clock));
}

}  // namespace quelt
