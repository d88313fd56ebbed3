#pragma once
// The loss of an open line, told as every control tells it. A loss is found wherever it shows (a
// notifier, a timer, the port's or the socket's own signal) and handled later from the event loop,
// outside the call that found it: the line is closed and onPortLost raised once, with the first
// reason. A loss found while one waits, or while the line is closed, is dropped; a line that its
// caller closes before the loss is handled reports nothing.

#include <functional>
#include <string>

class QObject;

namespace quelt {

class CommControl;

class PortLoss {
public:
    // `control` (the QObject `context`) raises the loss; `isOpen` says whether its line is open,
    // `close` closes the line as a loss leaves it. All of them outlive this.
    PortLoss(QObject& context, CommControl& control, std::function<bool()> isOpen,
             std::function<void()> close);

    // The open line is gone, for `reason` ("device lost (Input/output error)").
    void lose(std::string reason);
    // A new open: a loss of the line before it is forgotten.
    void reset();
    // A loss waits to be handled.
    bool queued() const { return queued_; }

private:
    void handle();

    QObject& context_;
    CommControl& control_;
    std::function<bool()> isOpen_;
    std::function<void()> close_;
    bool queued_ = false;
    std::string reason_;
};

}  // namespace quelt
