#pragma once
// A scale session's clock work on the toolkit's timers: a precise single-shot timer for the
// wake-ups, a coarse one for the looks while output drains, and queued calls for the posted tasks.

#include <QObject>
#include <QTimer>

#include "session/session_timers.h"

namespace quelt {

class QtSessionTimers : public QObject, public SessionTimers {
public:
    explicit QtSessionTimers(QObject* parent = nullptr);

    void armWake(std::chrono::milliseconds delay) override;
    void stopWake() override;
    void startDrainLooks(std::chrono::milliseconds period) override;
    void stopDrainLooks() override;
    void post(std::function<void()> task) override;

private:
    QTimer wake_;
    QTimer drainLooks_;
};

}  // namespace quelt
