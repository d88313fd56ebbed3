#pragma once
// What a receive run does with the bytes besides its log block: the capture file, every chunk with
// the moment it was taken from the line, and the echo on standard output. Both see the bytes as
// the receive poll takes them; the times count from the run's start, the moment this is made.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/locale_text.h"
#include "encoding/echo_lines.h"
#include "log/capture_format.h"
#include "runs/run_options.h"

namespace quelt {

class CaptureWriter;

struct TapSetup {
    EchoMode echo = EchoMode::None;
    std::optional<EchoStamp> timestamps;
    std::optional<EchoSplit> split;
    std::string capturePath;  // empty: no capture
    CaptureHeader header;     // its line and what wrote it; the start is the tap's own
    // The steady clock and the wall clock with its offset; the system's when empty.
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<WallTime()> wallNow;
};

class ReceiveTap {
public:
    // Starts the run's clock and, with a capture, makes its file and writes the header; throws
    // LogError (see CaptureWriter) naming the path.
    explicit ReceiveTap(TapSetup setup);
    ~ReceiveTap();
    ReceiveTap(const ReceiveTap&) = delete;
    ReceiveTap& operator=(const ReceiveTap&) = delete;

    // Microseconds since the start.
    std::int64_t micros() const;
    // The bytes the poll took at `micros`: into the capture, and what the echo prints for them.
    std::string take(std::string_view bytes, std::int64_t micros);
    // The capture's writes and syncs that are due; call it on every tick, and by due().
    void poll();
    // When the capture next has a write or a sync to make: a run that does not tick while nothing
    // arrives polls then.
    std::optional<std::chrono::steady_clock::time_point> due() const;
    // At the end of the run: the echo's last frame, not yet ended.
    std::string finishEcho();
    // At the end of the run: the capture's end line, its last sync and its close.
    void finishCapture();
    // The run never started: a capture file made for it goes again (one that was empty is emptied).
    void abandon();
    // A failure of the capture not yet told, as one message; the capture takes nothing more.
    std::optional<std::string> failure();

private:
    std::string echoText(std::string_view bytes, std::int64_t micros);
    template <typename Write>
    void onCapture(Write&& write);

    TapSetup setup_;
    std::chrono::steady_clock::time_point start_;
    const LocaleText terminal_;  // the encoding the ASCII view is written in
    std::optional<EchoLines> lines_;
    std::unique_ptr<CaptureWriter> capture_;
    bool captureWasThere_ = false;
    std::optional<std::string> failure_;
};

}  // namespace quelt
