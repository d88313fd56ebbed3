#include "runs/replay_run.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "encoding/failure.h"
#include "serial/line_settings.h"

namespace quelt {

namespace {

// As a send run ends: the last pieces reach a far end that reads, for at most this long, and a
// stop ends the run within half a second.
constexpr auto kMaxDrain = std::chrono::milliseconds(3000);
constexpr auto kStopDrain = std::chrono::milliseconds(300);
constexpr int kDrainPollMs = 10;
// --verbose names skipped chunks at most this often.
constexpr auto kTellEvery = std::chrono::seconds(1);

std::string Counted(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string ReasonOf(const std::exception& e) {
    if (const auto* failure = dynamic_cast<const Failure*>(&e))
        return failure->reason();
    return e.what();
}

// The settings text a file gives its line, a capture's header or a log block's; empty when it gives
// none.
const std::string& FileLine(const ReplaySource& source) {
    return source.kind == ReplaySource::Kind::kCapture ? source.capture.header.line : source.block.settings;
}

std::vector<std::string> Fields(std::string_view text) {
    std::vector<std::string> fields;
    while (true) {
        const auto comma = text.find(',');
        fields.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return fields;
        text.remove_prefix(comma + 1);
    }
}

LineSettings LineOf(const RunOptions& options) {
    return ParseSettings(BuildSettings(options.baud, options.parity, options.databits))
        .value_or(LineSettings{});
}

ReplaySchedule MakeSchedule(ReplaySource& source, const RunOptions& options) {
    if (source.kind == ReplaySource::Kind::kLogBlock) {
        const std::string raw = std::move(source.block.raw);
        return ReplaySchedule::AtLineRate(raw, LineOf(options), options.loop);
    }
    ReplaySchedule::Timing timing;
    timing.speed = options.speed.value_or(1.0);
    timing.loop = options.loop;
    timing.endMicros = source.capture.endMicros;
    return ReplaySchedule(std::move(source.capture.chunks), LineOf(options), timing);
}

// " (the file's line)", " (the file's line, --baud as given)", or nothing when the options gave it all.
std::string LineNote(const ReplaySource& source, const RunOptions& options) {
    if (FileLine(source).empty() || (options.baudGiven && options.parityGiven && options.databitsGiven))
        return {};
    std::vector<std::string_view> given;
    if (options.baudGiven)
        given.push_back("--baud");
    if (options.parityGiven)
        given.push_back("--parity");
    if (options.databitsGiven)
        given.push_back("--databits");
    if (given.empty())
        return " (the file's line)";
    std::string note = " (the file's line, ";
    for (std::size_t i = 0; i < given.size(); ++i)
        note += std::string(given[i]) + (i + 1 < given.size() ? " and " : "");
    return note + " as given)";
}

// Milliseconds as seconds with three decimals.
std::string SecondsText(std::int64_t micros) {
    const std::string ms = std::to_string(1000 + micros / 1000 % 1000).substr(1);
    return std::to_string(micros / 1'000'000) + "." + ms;
}

// The speed as --speed gives it: "0.001", "2".
std::string SpeedText(double speed) {
    std::string text = std::to_string(speed);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// What the start line says of the file, before the schedule takes its bytes.
std::string Described(const ReplaySource& source, const RunOptions& options) {
    if (source.kind == ReplaySource::Kind::kLogBlock) {
        return "block " + std::to_string(source.block.number) + " of " + options.replay + ": " +
               Counted(static_cast<std::int64_t>(source.block.raw.size()), "byte", "bytes") +
               " at the line's rate" + (options.loop ? ", looping" : "");
    }
    const Capture& capture = source.capture;
    std::int64_t bytes = 0;
    for (const TimedChunk& chunk : capture.chunks)
        bytes += static_cast<std::int64_t>(chunk.bytes.size());
    const std::int64_t length =
        std::max(capture.chunks.empty() ? 0 : capture.chunks.back().micros, capture.endMicros.value_or(0));
    std::string text = options.replay + ": " +
                       Counted(static_cast<std::int64_t>(capture.chunks.size()), "chunk", "chunks") + ", " +
                       Counted(bytes, "byte", "bytes") + " in " + SecondsText(length) + " s";
    if (options.speed && *options.speed != 1.0)
        text += " at " + SpeedText(*options.speed) + " times the speed";
    return text + (options.loop ? ", looping" : "");
}

}  // namespace

std::string TakeReplayLine(RunOptions& options, const ReplaySource& source, const std::string& path) {
    const std::string& line = FileLine(source);
    const std::vector<std::string> fields = Fields(line);
    if (line.empty() || fields.size() != 4)
        return {};  // no line of its own: the defaults
    const std::string refused = path + ": its line is " + line + ", and quelt send ";
    if (!options.baudGiven) {
        if (!IsOneOf(kBaudRates, fields[0]))
            return refused + "has no " + fields[0] + " baud: give --baud";
        options.baud = fields[0];
    }
    if (!options.parityGiven) {
        if (!IsOneOf(kParityWords, fields[1]))
            return refused + "has no parity " + fields[1] + ": give --parity";
        options.parity = fields[1];
    }
    if (!options.databitsGiven) {
        if (!IsOneOf(kDataBitsWords, fields[2]))
            return refused + "has no " + fields[2] + " data bits: give --databits";
        options.databits = fields[2];
    }
    return {};
}

std::string ReplayReachProblem(const ReplaySource& source, const RunOptions& options,
                               const std::string& path) {
    if (source.kind != ReplaySource::Kind::kCapture)
        return {};
    const double speed = options.speed.value_or(1.0);
    const Capture& capture = source.capture;
    const auto refused = [&](int line, const std::string& what, std::int64_t micros) {
        const auto due = static_cast<std::int64_t>(std::min<long double>(
            std::round(static_cast<long double>(micros) / speed), static_cast<long double>(INT64_MAX)));
        return path + ": line " + std::to_string(line) + ": " + what + " at " + std::to_string(micros) +
               " microseconds would be due " + std::to_string(due) + " after the start at --speed " +
               SpeedText(speed) + ", later than a replay can wait (" +
               std::to_string(ReplaySchedule::kMaxDueNs / 1000) + ", about 31 years): give a larger --speed";
    };
    // The times never decrease: the first chunk beyond reach is the first of those.
    for (std::size_t i = 0; i < capture.chunks.size(); ++i) {
        if (!ReplaySchedule::DueNs(capture.chunks[i].micros, speed))
            return refused(i < capture.chunkLines.size() ? capture.chunkLines[i] : 0, "the chunk",
                           capture.chunks[i].micros);
    }
    // Only a loop waits for the end: the next pass starts there.
    if (options.loop && capture.endMicros && !ReplaySchedule::DueNs(*capture.endMicros, speed))
        return refused(capture.endLine, "with --loop, the end", *capture.endMicros);
    return {};
}

ReplayRun::ReplayRun(CommControl& comm, RunPort port, RunOptions options, ReplaySource source,
                     QObject* parent)
    : QObject(parent),
      comm_(comm),
      port_(std::move(port)),
      options_(std::move(options)),
      description_(Described(source, options_)),
      settings_(BuildSettings(options_.baud, options_.parity, options_.databits)),
      lineNote_(LineNote(source, options_)),
      schedule_(MakeSchedule(source, options_)) {
    wake_ = std::make_unique<DeadlineTimer>(this, [this] { pump(); });
    endTimer_.setSingleShot(true);
    connect(&endTimer_, &QTimer::timeout, this, [this] { requestEnd(true); });
    connect(&drainTimer_, &QTimer::timeout, this, [this] { end(); });
}

ReplayRun::~ReplayRun() {
    comm_.onComm = nullptr;
    comm_.onPortLost = nullptr;
}

ReplayRun::Time ReplayRun::Now() {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

std::int64_t ReplayRun::waiting() const {
    return port_.pendingOutput ? port_.pendingOutput() : 0;
}

void ReplayRun::start() {
    // What the far end sends is taken and dropped: nothing waits for it without bound.
    comm_.onComm = [this] {
        comm_.setInputLen(0);
        (void)comm_.input();
    };
    comm_.onPortLost = [this](const std::string& reason) { lost(reason); };
    try {
        comm_.setCommPort(1);
        comm_.setSettings(settings_);
        comm_.setPortOpen(true);
    } catch (const std::exception& e) {
        printLine("Cannot open " + port_.description + ": " + ReasonOf(e));
        failed_ = true;
        QCoreApplication::exit(exitCode());
        return;
    }
    started_ = true;
    std::string line = "replaying " + description_ + " on " + port_.description + " at " + settings_;
    line += lineNote_;
    if (!port_.farEndPath.empty())
        line += "; the far end opens " + port_.farEndPath;
    printLine(line);
    if (options_.durationMs)
        endTimer_.start(static_cast<int>(*options_.durationMs));
    schedule_.start(Now());
    pump();
}

// Every piece that is due goes to the line (or is skipped), then the timer waits for the next.
void ReplayRun::pump() {
    if (ending_)
        return;
    const Time now = Now();
    while (const std::string* piece = schedule_.next(now, waiting())) {
        try {
            if (comm_.output(*piece) == OutputResult::Skipped)
                schedule_.refused();
            else
                handedOver_ += static_cast<std::int64_t>(piece->size());
        } catch (const std::exception& e) {
            lost(ReasonOf(e));
            return;
        }
    }
    noteSkips();
    if (schedule_.finished()) {
        requestEnd(true);
        return;
    }
    if (const auto at = schedule_.wakeAt(now, waiting()))
        wake_->start(*at);
}

void ReplayRun::noteSkips() {
    if (!options_.verbose || schedule_.skipped() == told_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (told_ != 0 && now - toldAt_ < kTellEvery)
        return;
    told_ = schedule_.skipped();
    toldAt_ = now;
    printLine(Counted(told_, "chunk", "chunks") +
              " skipped so far: the line cannot keep up with the capture");
}

void ReplayRun::lost(const std::string& reason) {
    if (ending_ && !drain_)
        return;
    printLine(port_.description + " was lost: " + reason);
    failed_ = true;
    drain_ = false;
    if (!ending_)
        requestEnd(false);
}

// ---- ending ----------------------------------------------------------------------------------------

void ReplayRun::stop(int signal) {
    if (options_.verbose)
        printLine("signal " + std::to_string(signal) + ": closing the port");
    if (!stopped_) {
        stopped_ = true;
        stopAt_ = std::chrono::steady_clock::now();
        if (started_ && port_.discardUnsent)
            discarded_ += port_.discardUnsent();
    }
    requestEnd(true);
}

void ReplayRun::requestEnd(bool drain) {
    if (ending_)
        return;
    ending_ = true;
    drain_ = drain && started_;
    wake_->stop();
    endTimer_.stop();
    endAsked_ = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(
        this, [this] { end(); }, Qt::QueuedConnection);
}

void ReplayRun::end() {
    const auto now = std::chrono::steady_clock::now();
    const bool inTime = now - endAsked_ < kMaxDrain && (!stopped_ || now - stopAt_ < kStopDrain);
    const bool taken =
        waiting() == 0 && (!port_.unreadByFarEnd || farEnd_.taken(port_.unreadByFarEnd(), now));
    if (drain_ && inTime && !taken) {
        if (!drainTimer_.isActive())
            drainTimer_.start(kDrainPollMs);
        return;
    }
    drainTimer_.stop();
    closeAndExit();
}

void ReplayRun::closeAndExit() {
    std::int64_t missing = waiting();
    if (port_.unreadByFarEnd)
        missing += port_.unreadByFarEnd();
    const std::int64_t delivered = std::max<std::int64_t>(0, handedOver_ - discarded_ - missing);
    // Only what still waits is dropped: on a pseudo-terminal the flush would also take what the far
    // side has not read yet.
    if (port_.discardOutput && waiting() > 0)
        port_.discardOutput();
    try {
        if (comm_.portOpen())
            comm_.setPortOpen(false);
    } catch (const std::exception& e) {
        printLine("Cannot close " + port_.description + ": " + ReasonOf(e));
        failed_ = true;
    }
    if (started_) {
        std::string summary = "replayed " + Counted(delivered, "byte", "bytes") + ", skipped " +
                              Counted(schedule_.skipped(), "chunk", "chunks");
        if (options_.loop)
            summary += ", in " + Counted(schedule_.passes(), "pass", "passes");
        printLine(summary);
    }
    QCoreApplication::exit(exitCode());
}

void ReplayRun::printLine(const std::string& text) const {
    std::fprintf(stderr, "quelt send: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace quelt
