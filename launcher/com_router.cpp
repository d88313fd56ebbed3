#include "launcher/com_router.h"

#include "serial/comm_error.h"
#include "serial/mscomm.h"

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
        if (!net[i])
            own_[i]->link = *links[i];
        makeLine(*own_[i], n, net[i] ? *net[i] : std::string());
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

// text: the network line's device text; empty for a virtual port with own.link.
void ComRouter::makeLine(Own& own, std::int16_t n, const std::string& text) {
    own.network = !text.empty();
    own.what = own.network ? text : "a virtual port";
    try {
        own.line = MakeLine({.port = text, .link = own.link});
    } catch (const CommError& e) {
        own.failure = e.what();
        const std::string device = own.network        ? text
                                   : own.link.empty() ? std::string("virtual port")
                                                      : own.link;
        own.refused = std::make_unique<Refused>(device, e.reason());
        return;
    }
    follow(*own.line, n);
    own.line->onSettingsMismatch = mismatchOf(n);
    own.line->onNotice = [this, n](LineNotice, const std::string& message) {
        if (onNotice)
            onNotice(n, message);
    };
    own.line->onStatusChanged = [this, n] {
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
        if (own->line)
            return *own->line;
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
    if (own->line && own->network) {
        // A server says where it listens and how many hosts it has; a client, while the port is
        // open, whether it is connected, and otherwise where it connects to.
        const LineControl& line = *own->line;
        text = line.servesHosts() || line.portOpen() ? line.statusText() : line.devicePath();
    } else if (own->line) {
        text = "virtual, the far end opens " + own->line->devicePath();
        if (!own->link.empty())
            text += " (" + own->line->slavePath() + ")";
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
