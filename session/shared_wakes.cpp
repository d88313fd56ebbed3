#include "session/shared_wakes.h"

#include <QMetaObject>
#include <algorithm>

namespace quelt {

class SharedWakes::Timers : public QObject, public SessionTimers {
public:
    Timers(SharedWakes& owner, Clock::time_point origin) : owner_(owner), origin_(origin) {}
    ~Timers() override { owner_.gone(*this); }

    void armWake(std::chrono::milliseconds delay) override {
        // On the session's own millisecond grid: the wake it counted is the whole millisecond
        // `delay` after its clock read, which the grid's floor gives back exactly.
        const Clock::time_point at = Clock::now() + delay;
        const auto sinceOrigin = std::chrono::floor<std::chrono::milliseconds>(at - origin_);
        owner_.arm(*this, origin_ + sinceOrigin);
    }
    void stopWake() override { owner_.disarm(*this); }
    void startDrainLooks(std::chrono::milliseconds period) override {
        if (!drainLooks_) {
            // Only a session that ends has one: the others pay nothing for it.
            drainLooks_ = std::make_unique<QTimer>(this);
            connect(drainLooks_.get(), &QTimer::timeout, this, [this] {
                if (onDrainLook)
                    onDrainLook();
            });
        }
        drainLooks_->start(static_cast<int>(period.count()));
    }
    void stopDrainLooks() override {
        if (drainLooks_)
            drainLooks_->stop();
    }
    void post(std::function<void()> task) override {
        QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
    }

    void wake() {
        if (onWake)
            onWake();
    }

    std::optional<Schedule::iterator> entry;

private:
    SharedWakes& owner_;
    Clock::time_point origin_;
    std::unique_ptr<QTimer> drainLooks_;
};

SharedWakes::SharedWakes(QObject* context) : timer_(context, [this] { fire(); }) {}

SharedWakes::~SharedWakes() = default;

std::unique_ptr<SessionTimers> SharedWakes::timersFrom(Clock::time_point origin) {
    return std::make_unique<Timers>(*this, origin);
}

void SharedWakes::arm(Timers& timers, Clock::time_point deadline) {
    if (timers.entry)
        due_.erase(*timers.entry);
    timers.entry = due_.emplace(deadline, &timers);
    rearm();
}

void SharedWakes::disarm(Timers& timers) {
    if (!timers.entry)
        return;
    due_.erase(*timers.entry);
    timers.entry.reset();
    rearm();
}

void SharedWakes::gone(Timers& timers) {
    disarm(timers);
    std::replace(firing_.begin(), firing_.end(), &timers, static_cast<Timers*>(nullptr));
}

void SharedWakes::fire() {
    timerAt_.reset();
    ++fired_;
    const Clock::time_point now = Clock::now();
    // Taken out of the schedule first: a wake arms the session's next one.
    std::vector<Timers*> firing;
    while (!due_.empty() && due_.begin()->first <= now) {
        Timers* timers = due_.begin()->second;
        timers->entry.reset();
        firing.push_back(timers);
        due_.erase(due_.begin());
    }
    firing_.swap(firing);
    for (std::size_t i = 0; i < firing_.size(); ++i) {
        if (Timers* timers = firing_[i])
            timers->wake();
    }
    firing_.clear();
    rearm();
}

void SharedWakes::rearm() {
    if (!firing_.empty())
        return;  // the turn under way sets the timer once it is through
    if (due_.empty()) {
        timer_.stop();
        timerAt_.reset();
        return;
    }
    const Clock::time_point next = due_.begin()->first;
    if (timerAt_ == next && timer_.isActive())
        return;
    timerAt_ = next;
    timer_.start(next.time_since_epoch());
}

}  // namespace quelt
