#include "runs/receive_tap.h"

#include <sys/stat.h>
#include <unistd.h>

#include "encoding/views.h"
#include "log/capture_writer.h"
#include "log/receive_log.h"
#include "log/wall_clock.h"

namespace quelt {

namespace {

// The ASCII view for a terminal, no control left to act on it: a line break after each <LF> (in
// place of the space that follows a name).
std::string AsciiEcho(std::string_view fresh) {
    std::string view;
    while (!fresh.empty()) {
        const auto lf = fresh.find('\n');
        AppendTerminalAsciiView(view, fresh.substr(0, lf));
        if (lf == std::string_view::npos)
            break;
        view += "<LF>\n";
        fresh.remove_prefix(lf + 1);
    }
    return view;
}

// The echoes in lines, one a frame: hex always, the two views when a time or a split is asked.
std::optional<EchoOptions> LineEcho(const TapSetup& setup, WallTime start) {
    if (setup.echo == EchoMode::None || setup.echo == EchoMode::Raw)
        return std::nullopt;
    if (setup.echo != EchoMode::Hex && !setup.timestamps && !setup.split)
        return std::nullopt;
    EchoOptions options;
    options.style = setup.echo == EchoMode::Hex     ? EchoStyle::kHex
                    : setup.echo == EchoMode::Ascii ? EchoStyle::kAscii
                                                    : EchoStyle::kDecimal;
    options.split = setup.split.value_or(EchoSplit{});
    options.stamp = setup.timestamps.value_or(EchoStamp::kNone);
    options.start = start;
    return options;
}

}  // namespace

ReceiveTap::ReceiveTap(TapSetup setup) : setup_(std::move(setup)) {
    if (!setup_.now)
        setup_.now = [] { return std::chrono::steady_clock::now(); };
    if (!setup_.wallNow)
        setup_.wallNow = CurrentWallTime;
    const WallTime wall = setup_.wallNow();
    start_ = setup_.now();
    if (const auto options = LineEcho(setup_, wall))
        lines_.emplace(*options);
    if (setup_.capturePath.empty())
        return;
    struct stat st {};
    captureWasThere_ = ::stat(setup_.capturePath.c_str(), &st) == 0;
    CaptureHeader header = setup_.header;
    header.start = IsoTime(wall, 6);
    capture_ = std::make_unique<CaptureWriter>(setup_.capturePath, header);
}

ReceiveTap::~ReceiveTap() = default;

std::int64_t ReceiveTap::micros() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(setup_.now() - start_).count();
}

std::string ReceiveTap::take(std::string_view bytes, std::int64_t micros) {
    if (bytes.empty())
        return {};
    onCapture([&] { capture_->add(micros, bytes); });
    return echoText(bytes, micros);
}

std::string ReceiveTap::echoText(std::string_view bytes, std::int64_t micros) {
    std::string out;
    if (lines_) {
        lines_->add(bytes, micros, out);
    } else {
        switch (setup_.echo) {
            case EchoMode::Raw:
                return std::string(bytes);
            case EchoMode::Ascii:
                out = AsciiEcho(bytes);
                break;
            case EchoMode::Decimal:
                return DecimalView(bytes);
            case EchoMode::Hex:
            case EchoMode::None:
                return {};
        }
    }
    // Only the ASCII view shows the bytes above 127 as characters, in the terminal's encoding.
    return setup_.echo == EchoMode::Ascii ? terminal_.fromLatin1(out) : out;
}

void ReceiveTap::poll() {
    onCapture([&] { capture_->poll(); });
}

std::optional<std::chrono::steady_clock::time_point> ReceiveTap::due() const {
    return capture_ ? capture_->due() : std::nullopt;
}

std::string ReceiveTap::finishEcho() {
    std::string out;
    if (lines_)
        lines_->flush(out);
    return setup_.echo == EchoMode::Ascii ? terminal_.fromLatin1(out) : out;
}

void ReceiveTap::finishCapture() {
    const std::int64_t end = micros();
    onCapture([&] { capture_->finish(end); });
    capture_.reset();
}

void ReceiveTap::abandon() {
    if (!capture_)
        return;
    const std::string path = capture_->path();
    capture_.reset();
    if (captureWasThere_)
        (void)::truncate(path.c_str(), 0);
    else
        ::unlink(path.c_str());
}

template <typename Write>
void ReceiveTap::onCapture(Write&& write) {
    if (!capture_)
        return;
    try {
        write();
    } catch (const LogError& e) {
        failure_ = "The capture " + e.path() + " is incomplete: " + e.reason();
    }
}

std::optional<std::string> ReceiveTap::failure() {
    return std::exchange(failure_, std::nullopt);
}

}  // namespace quelt
