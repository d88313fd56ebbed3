#include "launcher/com_router.h"

#include "net/net_server.h"
#include "serial/comm_error.h"
#include "serial/mscomm.h"
#include "serial/virtual_port.h"

namespace quelt {

namespace {

// The control of a COM number whose own line could not be made: it never opens.
class Refused : public CommControl {
public:
    Refused(std::string device, std::string reason)
        : device_(std::move(device)), reason_(std::move(reason)) {}
    void setCommPort(std::int16_t) override {}
    std::int16_t commPort() const override { return 1; }
    void setSettings(const std::string&) override {}
    void setPortOpen(bool open) override {
        if (open)
            throw CommError(device_, reason_);
    }
    bool portOpen() const override { return false; }
    void setInputLen(std::int16_t) override {}
    std::int64_t inBufferCount() const override { return 0; }
    std::string input() override { return {}; }
    OutputResult output(std::string_view) override { throw CommError(device_, "port not open"); }
    std::string devicePath() const override { return device_; }

private:
    std::string device_;
    std::string reason_;
};

}  // namespace

ComRouter::ComRouter(ComMap map, const std::array<std::optional<std::string>, 4>& links,
                     const std::array<std::optional<std::string>, 4>& net, QObject* parent)
    : QObject(parent) {
    for (std::size_t i = 0; i < own_.size(); ++i) {
        if (!links[i] && !net[i])
            continue;
        map.devices[i] = net[i] ? *net[i] : "virtual";  // never opened by the real control
        own_[i].emplace();
        const auto n = static_cast<std::int16_t>(i + 1);
        if (net[i]) {
            makeNet(*own_[i], n, *net[i]);
        } else {
            own_[i]->link = *links[i];
            makeVirtual(*own_[i], n);
        }
    }
    real_ = std::make_unique<MSComm>(std::move(map));
    real_->setObjectName(QStringLiteral("MSComm1"));
    real_->onComm = [this] {
        if (!ownOf(current_) && onComm)
            onComm();
    };
    real_->onPortLost = [this](const std::string& reason) {
        if (!ownOf(current_) && onPortLost)
            onPortLost(reason);
    };
}

ComRouter::~ComRouter() = default;

void ComRouter::follow(CommControl& control, std::int16_t n) {
    control.onComm = [this, n] {
        if (current_ == n && onComm)
            onComm();
    };
    control.onPortLost = [this, n](const std::string& reason) {
        if (current_ == n && onPortLost)
            onPortLost(reason);
    };
}

// A far end's settings that differ are kept for the status bar and told.
std::function<void(const std::string&)> ComRouter::mismatchOf(std::int16_t n) {
    return [this, n](const std::string& message) {
        own_[std::size_t(n - 1)]->mismatch = message;
        if (onSettingsMismatch)
            onSettingsMismatch(n, message);
    };
}

void ComRouter::makeVirtual(Own& own, std::int16_t n) {
    own.what = "a virtual port";
    try {
        own.virtualPort = std::make_unique<VirtualPort>(own.link);
    } catch (const CommError& e) {
        own.failure = e.what();
        own.refused =
            std::make_unique<Refused>(own.link.empty() ? std::string("virtual port") : own.link, e.reason());
        return;
    }
    follow(*own.virtualPort, n);
    own.virtualPort->onSettingsMismatch = mismatchOf(n);
}

void ComRouter::makeNet(Own& own, std::int16_t n, const std::string& text) {
    own.what = text;
    own.network = true;
    try {
        own.net = MakeNetControl(text, "1200,N,8,1");
    } catch (const CommError& e) {
        own.failure = e.what();
        own.refused = std::make_unique<Refused>(text, e.reason());
        return;
    }
    follow(*own.net, n);
    own.net->onSettingsMismatch = mismatchOf(n);
    own.net->onNotice = [this, n](NetNotice, const std::string& message) {
        if (onNotice)
            onNotice(n, message);
    };
    own.net->onStatusChanged = [this, n] {
        if (onStatusChanged)
            onStatusChanged(n);
    };
}

const ComRouter::Own* ComRouter::ownOf(std::int16_t n) const {
    if (n < 1 || n > 4 || !own_[std::size_t(n - 1)])
        return nullptr;
    return &*own_[std::size_t(n - 1)];
}

CommControl& ComRouter::active() const {
    if (const Own* own = ownOf(current_)) {
        if (own->virtualPort)
            return *own->virtualPort;
        if (own->net)
            return *own->net;
        return *own->refused;
    }
    return *real_;
}

void ComRouter::setCommPort(std::int16_t n) {
    if (active().portOpen())
        throw CommError(devicePath(), "port already open");
    if (n < 1 || n > 4)
        throw CommError("COM " + std::to_string(n), "no such port number (1 to 4)");
    if (!ownOf(n))
        real_->setCommPort(n);
    current_ = n;
}

void ComRouter::setPortOpen(bool open) {
    active().setPortOpen(open);
}

std::string ComRouter::describe(std::int16_t n) const {
    const Own* own = ownOf(n);
    if (!own)
        return n == current_ ? real_->devicePath() : std::string();
    std::string text;
    if (own->net) {
        // A server says where it listens and how many hosts it has; a client, while the port is
        // open, whether it is connected, and otherwise where it connects to.
        const bool server = dynamic_cast<const NetServer*>(own->net.get()) != nullptr;
        text = server || own->net->portOpen() ? own->net->statusText() : own->net->devicePath();
    } else if (own->virtualPort) {
        text = "virtual, the far end opens " + own->virtualPort->devicePath();
        if (!own->link.empty())
            text += " (" + own->virtualPort->slavePath() + ")";
    } else {
        return own->network ? own->what + " not available" : "virtual port not available";
    }
    if (!own->mismatch.empty())
        text += "; " + own->mismatch;
    return text;
}

std::string ComRouter::problems() const {
    std::string text;
    for (std::size_t i = 0; i < own_.size(); ++i) {
        if (own_[i] && !own_[i]->failure.empty()) {
            if (!text.empty())
                text += "\n";
            text += "COM " + std::to_string(i + 1) + " cannot be " + own_[i]->what + ": " + own_[i]->failure;
        }
    }
    return text;
}

}  // namespace quelt
