#pragma once
// The window's serial control when some COM numbers name a virtual port (`--comN virtual[:LINK]`):
// the Port menu switches between the QSerialPort control for real devices and one virtual port
// per such number, each made at start-up so that the far end has its path from the first moment.
// The form sees one control, as always.

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/com_map.h"
#include "serial/comm_control.h"

namespace quelt {

class MSComm;
class VirtualPort;

class ComRouter : public QObject, public CommControl {
public:
    // links[n-1] set: COM n is a virtual port, with that link (empty: none). A virtual port that
    // cannot be made leaves its COM number failing to open with the reason; see problems().
    ComRouter(ComMap map, const std::array<std::optional<std::string>, 4>& links, QObject* parent = nullptr);
    ~ComRouter() override;

    void setCommPort(std::int16_t n) override;
    std::int16_t commPort() const override { return current_; }
    void setSettings(const std::string& settings) override { active().setSettings(settings); }
    void setPortOpen(bool open) override;
    bool portOpen() const override { return active().portOpen(); }
    void setInputLen(std::int16_t n) override { active().setInputLen(n); }
    std::int64_t inBufferCount() const override { return active().inBufferCount(); }
    std::string input() override { return active().input(); }
    void appendInput(std::string& text) override { active().appendInput(text); }
    OutputResult output(std::string_view text) override { return active().output(text); }
    // For a virtual port: what the far end opens, and the last settings mismatch it caused.
    std::string devicePath() const override { return describe(current_); }
    // What devicePath says while COM n is selected.
    std::string describe(std::int16_t n) const;

    // One line per virtual port that could not be made.
    std::string problems() const;
    // Raised with the message when a far end sets other line settings than its port runs.
    std::function<void(std::int16_t com, const std::string& message)> onSettingsMismatch;

private:
    struct Virtual {
        std::unique_ptr<VirtualPort> port;
        std::unique_ptr<CommControl> refused;  // stands in when the port could not be made
        std::string link;
        std::string failure;   // why it could not be made
        std::string mismatch;  // the far end's settings, when they differ
    };
    CommControl& active() const;
    const Virtual* virtualOf(std::int16_t n) const;

    std::unique_ptr<MSComm> real_;
    std::array<std::optional<Virtual>, 4> virtual_;
    std::int16_t current_ = 1;
};

}  // namespace quelt
