#pragma once
// The scale window's line: the main window's port, lent by the form for the scale's run
// (Form1::LendPort). The form opened it with the selected COM number and line settings; a hang-up
// closes it and the next open opens it again, so the far end of a device sees its modem lines
// drop and the far end of a virtual port sees silence. Once the form has ended the loan (Close
// Port, the window's close, a lost device) every operation finds the line closed and changes
// nothing.

#include <string>

#include "core/form.h"
#include "session/session_line.h"

namespace quelt {

class LentLine : public SessionLine {
public:
    explicit LentLine(Form1& form) : form_(form) {}

    void open() override;
    void hangUp() override;
    bool isOpen() const override;
    OutputResult write(std::string_view bytes) override;
    std::string take() override;
    // The control's own queue is not in view through the loan: the run's end does not wait for it,
    // and what it holds still goes out after the close, as a UART drains its buffer.
    std::int64_t pendingOutput() const override { return 0; }
    void keepUnsent(std::int64_t) override {}
    void dropOutput() override {}
    std::int64_t unreadByFarEnd() const override { return 0; }
    bool isVirtual() const override { return false; }
    bool hangUpIsVisible() const override;
    // "COM 1 (/dev/ttyS0)", as the main window names its port.
    std::string farEndPath() const override;

private:
    Form1& form_;
};

}  // namespace quelt
