#pragma once
// A scale session's surroundings made by hand: a clock the test sets, timers that fire when the
// test says the time has come, and a line that keeps what was written with the time it was written.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "serial/comm_error.h"
#include "session/session_line.h"
#include "session/session_timers.h"

namespace quelt::test {

class ManualClock {
public:
    using Clock = std::chrono::steady_clock;
    Clock::time_point now() const { return start_ + elapsed_; }
    std::chrono::milliseconds elapsed() const { return elapsed_; }
    void set(std::chrono::milliseconds since) { elapsed_ = since; }
    std::function<Clock::time_point()> reader() const {
        return [this] { return now(); };
    }

private:
    Clock::time_point start_ = Clock::now();
    std::chrono::milliseconds elapsed_{0};
};

// The timers fire only from runUntil(), in the order of their times, with the clock set to each.
class ManualTimers : public SessionTimers {
public:
    explicit ManualTimers(ManualClock& clock) : clock_(clock) {}
    ~ManualTimers() override {
        if (onGone)
            onGone();
    }
    // Told when the timers go with their session; what was posted goes with them, never run.
    std::function<void()> onGone;

    void armWake(std::chrono::milliseconds delay) override { wakeAt_ = clock_.elapsed() + delay; }
    void stopWake() override { wakeAt_.reset(); }
    void startDrainLooks(std::chrono::milliseconds period) override {
        drainPeriod_ = period;
        drainAt_ = clock_.elapsed() + period;
    }
    void stopDrainLooks() override { drainAt_.reset(); }
    void post(std::function<void()> task) override { posted_.push_back(std::move(task)); }

    std::optional<std::chrono::milliseconds> wakeAt() const { return wakeAt_; }
    // Runs the posted tasks, as the event loop does once a handler returned.
    void runPosted() {
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.pop_front();
            task();
        }
    }
    // Fires every wake-up and drain look due up to `until`, moving the clock to each, then sets
    // the clock to `until`.
    void runUntil(std::chrono::milliseconds until) {
        for (;;) {
            runPosted();
            std::optional<std::chrono::milliseconds> next = wakeAt_;
            if (drainAt_ && (!next || *drainAt_ < *next))
                next = drainAt_;
            if (!next || *next > until)
                break;
            clock_.set(*next);
            if (next == drainAt_) {
                drainAt_ = *next + drainPeriod_;
                onDrainLook();
            } else {
                wakeAt_.reset();
                onWake();
            }
        }
        clock_.set(until);
        runPosted();
    }

private:
    ManualClock& clock_;
    std::optional<std::chrono::milliseconds> wakeAt_;
    std::optional<std::chrono::milliseconds> drainAt_;
    std::chrono::milliseconds drainPeriod_{10};
    std::deque<std::function<void()>> posted_;
};

struct Written {
    std::chrono::milliseconds at;
    std::string bytes;
    int host = 0;  // on a line that hosts connect to: the one host it was for, 0 for every host
    bool operator==(const Written&) const = default;
};

inline void PrintTo(const Written& w, std::ostream* os) {
    if (w.host != 0)
        *os << "for host " << w.host << ": ";
    *os << w.at.count() << " ms \"";
    for (const char c : w.bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            *os << c;
        } else {
            static const char* hex = "0123456789ABCDEF";
            *os << "\\x" << hex[u >> 4] << hex[u & 15];
        }
    }
    *os << '"';
}

// A line that takes every write at once and keeps it with the clock's time. With `hosts` it is a
// line that hosts connect to, which the test joins, feeds and leaves by hand; a host in `behind`
// takes nothing and has every piece for it skipped and counted.
class RecordingLine : public SessionLine {
public:
    explicit RecordingLine(const ManualClock& clock) : clock_(clock) {}

    void open() override {
        if (refuseOpen)
            throw CommError("the test's line", "refused");
        open_ = true;
        ++opens;
    }
    void hangUp() override {
        open_ = false;
        for (const int host : std::set<int>(connected))
            leave(host, "cut off by the hang-up");
    }
    bool isOpen() const override { return open_; }
    OutputResult write(std::string_view bytes) override {
        if (!open_)
            throw CommError("the test's line", "port not open");
        if (hosts) {
            for (const int host : connected)
                skipped += behind.count(host);
        }
        written.push_back({clock_.elapsed(), std::string(bytes)});
        return OutputResult::Written;
    }
    OutputResult writeTo(int host, std::string_view bytes) override {
        if (!open_)
            throw CommError("the test's line", "port not open");
        if (behind.count(host)) {
            ++skipped;
            return OutputResult::Skipped;
        }
        written.push_back({clock_.elapsed(), std::string(bytes), host});
        return OutputResult::Written;
    }
    // A line that paces its own output takes a frame handed on late; the test hears how late.
    bool takesOverdue() const override { return overdueFrames; }
    OutputResult writeOverdue(std::string_view bytes, std::chrono::nanoseconds late) override {
        overdue.push_back({clock_.elapsed(), std::chrono::duration_cast<std::chrono::milliseconds>(late)});
        return write(bytes);
    }
    bool servesHosts() const override { return hosts; }
    std::int64_t skippedForHosts() const override { return skipped; }
    std::string take() override { return std::exchange(incoming_, {}); }
    std::int64_t pendingOutput() const override { return 0; }
    void keepUnsent(std::int64_t) override {}
    void dropOutput() override {}
    std::int64_t unreadByFarEnd() const override { return 0; }
    bool isVirtual() const override { return false; }
    bool hangUpIsVisible() const override { return true; }
    std::string farEndPath() const override { return "/dev/test-line"; }

    // The host writes `bytes`: they arrive, and the line says so.
    void arrive(const std::string& bytes) {
        incoming_ += bytes;
        if (onReceived)
            onReceived();
    }

    // A host of a line that hosts connect to comes, sends, goes or is turned away.
    void join(int host) {
        connected.insert(host);
        onHostChange(HostChange::Joined, host, "host " + std::to_string(host) + " connected");
    }
    void send(int host, const std::string& bytes) { onHostData(host, bytes); }
    void leave(int host, const std::string& how = "left") {
        connected.erase(host);
        onHostChange(HostChange::Left, host, "host " + std::to_string(host) + " " + how);
    }
    void refuse(const std::string& why) { onHostChange(HostChange::Refused, 0, "a host refused: " + why); }

    std::vector<Written> written;
    bool overdueFrames = false;
    struct Overdue {
        std::chrono::milliseconds at;
        std::chrono::milliseconds late;
        bool operator==(const Overdue&) const = default;
    };
    std::vector<Overdue> overdue;  // of the writes, those handed on late, and how late
    int opens = 0;
    bool refuseOpen = false;
    bool hosts = false;
    std::set<int> connected;
    std::set<int> behind;
    std::int64_t skipped = 0;

private:
    const ManualClock& clock_;
    bool open_ = false;
    std::string incoming_;
};

}  // namespace quelt::test
