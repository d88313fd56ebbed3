#pragma once
// The serial control over QSerialPort.
//
// Opening is exclusive: a device that another program or another control holds fails with "in use".
// The device is read on a thread of its own (serial/device_reader.h), so that a flood is taken as
// fast as the kernel hands it over; the port object only writes and sets the line.
// Received bytes wait in the control's own buffer, unbounded and in order; OnComm is raised once per
// arrived byte from the event loop, at most 64 KiB of events per turn so that a flood never starves
// the timer or the window, and never from inside itself. InputLen 0 makes Input take everything
// waiting, as the classic control does. Waiting bytes stay readable after the port closes (also after
// it was lost) until the next open, so that nothing received is lost; an explicit close cancels the
// events not yet raised. A lost device closes the port and raises onPortLost once per open.

#include <QObject>
#include <QSerialPort>
#include <memory>
#include <optional>

#include "serial/com_map.h"
#include "serial/line_control.h"
#include "serial/line_settings.h"

namespace quelt {

class MSComm : public QObject, public LineControl {
    Q_OBJECT
public:
    explicit MSComm(ComMap map, QObject* parent = nullptr);
    ~MSComm() override;

    void setCommPort(std::int16_t n) override;
    std::int16_t commPort() const override;
    void setSettings(const std::string& settings) override;
    void setPortOpen(bool open) override;
    bool portOpen() const override;
    void setInputLen(std::int16_t n) override;
    std::int64_t inBufferCount() const override;
    std::string input() override;
    void appendInput(std::string& text) override;
    OutputResult output(std::string_view text) override;
    std::string devicePath() const override;

    // The settings text the next open uses; "1200,N,8,1" until set.
    std::string settings() const;
    // What the open port was handed, read back from the port object; empty while closed. A pty
    // keeps only the baud rate of what it is given, so this is where parity and data bits show.
    std::optional<LineSettings> appliedSettings() const;
    // Characters handed to Output that are not on the line yet; 0 while closed. A front end that
    // ends the program waits for 0 so that the last stream reaches the far end whole.
    std::int64_t pendingOutput() const override;
    // A stop: drops what waits to go out, the port object's queue and the driver's, so that the
    // close does not wait while a UART drains it (a stream on its way may be cut). Nothing while
    // closed.
    void discardOutput() override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace quelt
