#pragma once
// The serial control over a pseudo-terminal pair that the program creates itself: the program holds
// the master and is the device end of the line; the software under test opens the slave (or the
// link to it), a real tty. What users of socat otherwise set up by hand, done right:
//
// - The pair is made when the control is constructed and lives as long as it does, so the far end
//   has a path to open before the port is ever opened, and the path never changes between opens.
// - Raw mode on the slave (the master has none of its own): CR, LF, NUL and 0xFF pass unchanged.
// - The control keeps its own descriptor on the slave, so the far end may close and re-open the
//   path any number of times: no hang-up, no spinning on POLLHUP. Output waits in the port while
//   no far end has the path open (inotify tells its opens and closes; without it, output never
//   waits), and after an open until the far end's settings have stood still for a moment: software
//   that opens a port sets its line and flushes its input right away (pyserial, tty.setraw), which
//   would throw away what the line carried meanwhile. What waits counts against the pending bound.
// - LINK, when given, is placed as a symbolic link to the slave (see serial/pty_link.h for which
//   existing files are replaced and which are refused) and removed at destruction only when it
//   still points at this control's slave.
// - Both directions run at the pace of the line settings (start, data, parity and stop bits per
//   character): no byte leaves before the line has carried the bytes before it, so on an idle line
//   a reply starts at once, and the last byte of every text (an Output, what the far end wrote in
//   one go) leaves exactly when the line would have carried it. The bytes in between go in groups,
//   as a UART's FIFO and a USB adapter hand them on, none more than 20 ms late (serial/line_pacer.h):
//   a frame takes two wakes of the program, not one for each byte, and one when it is handed over
//   once the line would have carried it (outputOverdue). What the far end writes is taken
//   no faster; the rest waits in the terminal, and once its buffer is full the far end's writes
//   block or return short, as on a tty whose UART is busy. A write is Skipped when the line still
//   holds more than about a second of unsent characters, with the same bound as the QSerialPort
//   control.
// - When the far end sets a baud rate that differs from this port's, onSettingsMismatch says so
//   once per change; parity and data bits cannot be seen on a pseudo-terminal. The settings are
//   looked at as serial/far_end_watch.h says: within 0.1 s while bytes pass and for two seconds
//   after the far end opened the line or changed them, once after this port's own change, and not
//   at all on a silent line otherwise, so that an idle port never wakes the program.
//
// Open and closed, as a real port behaves: while closed, bytes the far end writes are read at once and
// discarded (never received, never holding the far end up), and Output is refused. Output already
// handed over keeps going out at the line's pace after a close, as a UART drains its buffer; the
// rest is dropped when the control is destroyed. Everything else follows the QSerialPort control:
// OnComm once per arrived byte from the event loop, at most 64 KiB of events per turn and never
// from inside itself; InputLen 0 takes all; waiting bytes stay readable after a close until the
// next open; a failing read or write of the master closes the port and raises onPortLost once.

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "serial/line_control.h"

namespace quelt {

class VirtualPort : public QObject, public LineControl {
    Q_OBJECT
public:
    // Creates the pair and, when `link` is not empty, the link; throws CommError (device "virtual
    // port" or the link, and the reason) when either cannot be made.
    explicit VirtualPort(const std::string& link = {}, QObject* parent = nullptr);
    ~VirtualPort() override;

    // The port number is kept for the callers' sake only: every number names the same pair.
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
    // Output of a text that was due `overdue` ago, as PacedQueue::enqueue takes one: a frame handed
    // over once the line would have carried it goes to the far end whole, in one write.
    OutputResult outputOverdue(std::string_view text, std::chrono::nanoseconds overdue) override;
    // What the far end must open: the link when one was given, the slave otherwise.
    std::string devicePath() const override;

    // The slave's own path (/dev/pts/N).
    std::string slavePath() const override;
    // The link as given; empty when there is none.
    std::string linkPath() const;
    // The settings text the next open uses (while open, the one in use); "1200,N,8,1" until set.
    std::string settings() const;
    // Characters handed to Output that the line has not delivered yet (also after a close); a front
    // end that ends the program waits for 0 so that the last stream reaches the far end whole.
    std::int64_t pendingOutput() const override;
    // Of the characters not yet on the line, only the first `keep` still go out; the rest are
    // dropped. A front end that must end soon keeps what the line carries by then, up to the end
    // of a whole stream.
    void keepUnsent(std::int64_t keep) override;
    // A stop: drops the Output texts not begun on the line, and returns how many bytes went; the
    // text that is on its way goes out whole, so that the far end never gets half of one.
    std::int64_t discardUnsent() override;
    // Bytes on the line that the far end has not read yet, as its terminal's input queue shows
    // them. They go when this object does, so a program that ends waits for them a little. A byte
    // that has just left pendingOutput() may take a moment to show here.
    std::int64_t unreadByFarEnd() const override;
    // When the last byte went into the far end's terminal (the steady clock's epoch before any);
    // the kernel shows it in unreadByFarEnd() a moment later.
    std::chrono::steady_clock::time_point lastHandedOn() const override;
    // Whether a far end has the path open now (true where the port cannot tell).
    bool farEndOpen();
    bool hasReader() override { return farEndOpen(); }

    // onSettingsMismatch is raised when the far end's rate first differs from this port's, and on
    // every later change to a different difference: "far end set 9600 baud; this port runs 1200 baud".

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace quelt
