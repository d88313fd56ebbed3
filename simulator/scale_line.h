#pragma once
// The one line of "quelt scale": a device through the QSerialPort control, a virtual port this
// program makes, or a network line (a client of a device server, or a server that hosts connect
// to), opened with the given settings; and a hang-up each of them can do.
//
// A hang-up the far end can see needs the line itself to go. A device is closed (its driver drops
// the modem lines) and opened again. A virtual port with a link is dropped whole: the far end's
// reads fail as when an adapter is unplugged, the link goes away, and a new pair is placed under
// the same link when the line comes back, so the far end opens the link again. A virtual port
// without a link has only its /dev/pts path, which a new pair would not keep, so it is closed and
// opened again instead: the far end then sees silence, and what it sends meanwhile is discarded.
// A client closes its connection and connects again. A server cuts every host off; a host that
// connects while the line is down is turned away at once, as an indicator that is off would.

#include <QObject>
#include <memory>
#include <string>

#include "net/line_factory.h"
#include "session/session_line.h"

namespace quelt {

class ScaleLine : public QObject, public SessionLine {
    Q_OBJECT
public:
    // Makes the control (for a virtual port the pair and the link); throws CommError.
    explicit ScaleLine(LineChoice choice, QObject* parent = nullptr);
    ~ScaleLine() override;

    // Opens the line, making a new pair first after a drop; throws CommError.
    void open() override;
    // Drops the line as described above; open() brings it back.
    void hangUp() override;
    bool isOpen() const override;

    // Writes `bytes` whole, or not at all when the line still holds about a second of output.
    OutputResult write(std::string_view bytes) override;
    // A virtual port and a paced network line pace their own output: a frame handed over late goes
    // on as if it had started when it was due, so the frame at the rate leaves whole in one wake.
    bool takesOverdue() const override;
    OutputResult writeOverdue(std::string_view bytes, std::chrono::nanoseconds overdue) override;
    // Everything received since the last call.
    std::string take() override;
    // Bytes handed over and not yet on the line: the control's queue and the driver's.
    std::int64_t pendingOutput() const override;
    // For a run that must end soon: of the bytes not yet on a virtual line, only the first `keep`
    // go out. A device's queue is left whole (its driver's part cannot be cut at a chosen byte);
    // dropOutput() empties it.
    void keepUnsent(std::int64_t keep) override;
    // Drops every byte not yet on the line, so that the end, and a device's close, wait for none.
    void dropOutput() override;
    // For a virtual port: bytes on the line that the far end has not read yet. They are lost when
    // the pair goes, so a run that ends waits for them a little; 0 for a device, whose driver
    // drains its own queue at close.
    std::int64_t unreadByFarEnd() const override;

    bool isVirtual() const override { return choice_.port.empty(); }
    // True when a hang-up is one the far end sees: a device, or a virtual port with a link.
    bool hangUpIsVisible() const override { return !isVirtual() || !choice_.link.empty(); }
    // What the far end opens: the device, the link, or the virtual port's slave; the address a
    // client connects to, "tcp:10.0.0.5:4001"; where a server listens, "127.0.0.1:4001".
    std::string farEndPath() const override;
    std::string whereText() const override;
    const std::string& settings() const { return choice_.settings; }

    // A server: each host on its own connection.
    bool servesHosts() const override { return comm_ && comm_->servesHosts(); }
    OutputResult writeTo(int host, std::string_view bytes) override;
    std::int64_t skippedForHosts() const override;
    void countSkippedFor(int host, std::int64_t pieces) override;

private:
    void make();
    void followHosts();
    LineControl& control() const;

    LineChoice choice_;
    std::unique_ptr<LineControl> comm_;
    // A dropped pair waits here until the event loop is out of its handlers, which may be running.
    std::unique_ptr<LineControl> dropped_;
    bool down_ = false;             // a server hung up, until it opens again
    std::int64_t goneSkipped_ = 0;  // skipped for hosts no longer connected
    std::string lastSlave_;
};

}  // namespace quelt
