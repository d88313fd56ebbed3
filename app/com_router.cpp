#include "app/com_router.h"

#include "serial/comm_error.h"
#include "serial/mscomm.h"
#include "serial/virtual_port.h"

namespace quelt {

namespace {

// The control of a COM number whose virtual port could not be made: it never opens.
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

ComRouter::ComRouter(ComMap map, const std::array<std::optional<std::string>, 4>& links, QObject* parent)
    : QObject(parent) {
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (!links[i])
            continue;
        map.devices[i] = "virtual";  // never opened by the real control
        Virtual v;
        v.link = *links[i];
        const auto n = static_cast<std::int16_t>(i + 1);
        try {
            v.port = std::make_unique<VirtualPort>(v.link);
            v.port->onComm = [this, n] {
                if (current_ == n && onComm)
                    onComm();
            };
            v.port->onPortLost = [this, n](const std::string& reason) {
                if (current_ == n && onPortLost)
                    onPortLost(reason);
            };
            v.port->onSettingsMismatch = [this, n](const std::string& message) {
                virtual_[std::size_t(n - 1)]->mismatch = message;
                if (onSettingsMismatch)
                    onSettingsMismatch(n, message);
            };
        } catch (const CommError& e) {
            v.failure = e.what();
            v.refused =
                std::make_unique<Refused>(v.link.empty() ? std::string("virtual port") : v.link, e.reason());
        }
        virtual_[i] = std::move(v);
    }
    real_ = std::make_unique<MSComm>(std::move(map));
    real_->setObjectName(QStringLiteral("MSComm1"));
    real_->onComm = [this] {
        if (!virtualOf(current_) && onComm)
            onComm();
    };
    real_->onPortLost = [this](const std::string& reason) {
        if (!virtualOf(current_) && onPortLost)
            onPortLost(reason);
    };
}

ComRouter::~ComRouter() = default;

const ComRouter::Virtual* ComRouter::virtualOf(std::int16_t n) const {
    if (n < 1 || n > 4 || !virtual_[std::size_t(n - 1)])
        return nullptr;
    return &*virtual_[std::size_t(n - 1)];
}

CommControl& ComRouter::active() const {
    if (const Virtual* v = virtualOf(current_)) {
        if (v->port)
            return *v->port;
        return *v->refused;
    }
    return *real_;
}

void ComRouter::setCommPort(std::int16_t n) {
    if (active().portOpen())
        throw CommError(devicePath(), "port already open");
    if (n < 1 || n > 4)
        throw CommError("COM " + std::to_string(n), "no such port number (1 to 4)");
    if (!virtualOf(n))
        real_->setCommPort(n);
    current_ = n;
}

void ComRouter::setPortOpen(bool open) {
    active().setPortOpen(open);
}

std::string ComRouter::describe(std::int16_t n) const {
    const Virtual* v = virtualOf(n);
    if (!v)
        return n == current_ ? real_->devicePath() : std::string();
    if (!v->port)
        return "virtual port not available";
    std::string text = "virtual, the far end opens " + v->port->devicePath();
    if (!v->link.empty())
        text += " (" + v->port->slavePath() + ")";
    if (!v->mismatch.empty())
        text += "; " + v->mismatch;
    return text;
}

std::string ComRouter::problems() const {
    std::string text;
    for (std::size_t i = 0; i < virtual_.size(); ++i) {
        if (virtual_[i] && !virtual_[i]->failure.empty()) {
            if (!text.empty())
                text += "\n";
            text += "COM " + std::to_string(i + 1) + " cannot be a virtual port: " + virtual_[i]->failure;
        }
    }
    return text;
}

}  // namespace quelt
