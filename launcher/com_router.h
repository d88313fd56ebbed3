#pragma once
// The window's serial control when some COM numbers name a line of the program's own: a virtual
// port (`--comN virtual[:LINK]`) or the network line (`--comN tcp:HOST:PORT`,
// `rfc2217://HOST:PORT`, `listen:[ADDR:]PORT`). The Port menu switches between the QSerialPort
// control for real devices and one such control per number, each made at start-up so that a far
// end has its path, or a host its server, from the first moment. The form sees one control, as
// always.

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "net/line_factory.h"
#include "serial/com_map.h"
#include "serial/comm_control.h"

namespace quelt {

class MSComm;

class ComRouter : public QObject, public CommControl {
public:
    // links[n-1] set: COM n is a virtual port, with that link (empty: none); net[n-1] set: COM n is
    // the network line that text names. A line that cannot be made leaves its COM number failing to
    // open with the reason; see problems().
    ComRouter(ComMap map, const std::array<std::optional<std::string>, 4>& links,
              const std::array<std::optional<std::string>, 4>& net = {}, QObject* parent = nullptr);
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
    // For a virtual port: what the far end opens, and the last settings mismatch it caused; for the
    // network line: the server and its hosts, or the connection while the port is open.
    std::string devicePath() const override { return describe(current_); }
    // What devicePath says while COM n is selected.
    std::string describe(std::int16_t n) const;

    // One line per line of the program's own that could not be made.
    std::string problems() const;
    // Raised with the message when a far end sets other line settings than its port runs.
    std::function<void(std::int16_t com, const std::string& message)> onSettingsMismatch;
    // A network line's notices: hosts that come, go or are refused, a connection made.
    std::function<void(std::int16_t com, const std::string& message)> onNotice;
    // Raised when what describe(com) says may have changed, from the event loop or from inside an
    // open or a close.
    std::function<void(std::int16_t com)> onStatusChanged;

private:
    struct Own {
        std::unique_ptr<LineControl> line;
        std::unique_ptr<CommControl> refused;  // stands in when the line could not be made
        bool network = false;
        std::string what;  // "a virtual port", "tcp:10.0.0.5:4001", for problems()
        std::string link;
        std::string failure;   // why it could not be made
        std::string mismatch;  // the far end's settings, when they differ
    };
    CommControl& active() const;
    const Own* ownOf(std::int16_t n) const;
    // Routes the events of COM n's own control.
    void follow(CommControl& control, std::int16_t n);
    std::function<void(const std::string&)> mismatchOf(std::int16_t n);
    void makeLine(Own& own, std::int16_t n, const std::string& text);

    std::unique_ptr<MSComm> real_;
    std::array<std::optional<Own>, 4> own_;
    std::int16_t current_ = 1;
};

}  // namespace quelt
