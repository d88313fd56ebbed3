#pragma once
// "quelt read --identify": which protocol and line settings an indicator speaks. It listens first,
// with every protocol's decoder and every layout's; an indicator that sends on its own is found
// there. Then it asks with each protocol's weight request in turn, one request and a pause, and
// counts what that protocol's decoder makes of the answer, until one answers. On a serial device it does the
// same at the usual rates and parities until one gives valid frames; a virtual port or a network line has no
// rate to try. It sends nothing but weight requests: never a zero, a tare or a clear.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/read_options.h"
#include "scale/read_candidates.h"
#include "serial/line_control.h"

namespace quelt {

// The settings tried on a serial device, most usual first.
std::vector<std::string> IdentifySettings(const ReadOptions& options, bool device);
// The options that read what a candidate found, on the line the options name: "--protocol sma
// --port /dev/ttyUSB0 -b 9600 -p N -d 8" (the line's settings only where they were tried).
std::string ReadOptionsFor(const scale::ReadCandidate& found, bool heardOnItsOwn, const ReadOptions& options,
                           const std::string& settings);

// A capture identified by listening alone; returns the exit status.
int IdentifyCapture(const ReadOptions& options, const std::function<void(const std::string&)>& say);

class IdentifyRun : public QObject {
public:
    IdentifyRun(ReadOptions options, std::function<void(const std::string&)> say, QObject* parent = nullptr);
    ~IdentifyRun() override;
    void start();
    void stop();

    // How long it listens at each setting, and waits after each request.
    static constexpr int kListenMs = 1500;
    static constexpr int kPauseMs = 700;

private:
    void openAt(std::size_t setting);
    void listened();
    void ask(std::size_t row);
    void asked();
    void nextSetting();
    void received();
    void finish();
    ReadTime now() const { return ReadTime(clock_.nsecsElapsed() / 1000); }
    // The settings tried now, for what is told; empty where none is tried.
    std::string shownSettings() const { return triesSettings_ ? settings_[setting_] : std::string(); }

    ReadOptions options_;
    std::function<void(const std::string&)> say_;
    std::vector<std::string> settings_;
    std::size_t setting_ = 0;
    bool triesSettings_ = false;
    std::size_t row_ = 0;
    std::unique_ptr<LineControl> line_;
    std::unique_ptr<scale::ReadCandidates> listening_;
    std::unique_ptr<scale::ReadCandidate> asking_;
    struct Found {
        std::string text;     // the evidence
        std::string options;  // to read it
    };
    std::vector<Found> found_;
    QElapsedTimer clock_;
    QTimer step_;
    bool ended_ = false;
};

}  // namespace quelt
