#include "reader/read_line_run.h"

#include <unistd.h>

#include <QCoreApplication>

#include "encoding/formats.h"
#include "encoding/layout_decoders.h"
#include "encoding/number_text.h"
#include "log/wall_clock.h"
#include "net/line_factory.h"
#include "scale/protocol_registry.h"
#include "serial/comm_error.h"
#include "serial/line_pacer.h"
#include "serial/line_settings.h"
#include "session/control_lines.h"

namespace quelt {

namespace {

// How far the decoder's cut may come after its time: the event loop's timers are not exact.
constexpr int kDeadlineSlackMs = 1;

}  // namespace

double CharsPerSecond(const std::string& settings) {
    return LinePacer(ParseSettings(settings).value_or(LineSettings{9600, 'N', 8, 1})).charsPerSecond();
}

std::unique_ptr<FrameDecoder> DecoderFor(const ReadOptions& options, const std::string& settings) {
    const ReadTime gap = FrameGapFor(CharsPerSecond(settings));
    if (options.layout)
        return LayoutDecoder(*options.layout, gap);
    return scale::RowOf(options.protocol.value_or(scale::Protocol::kToledo)).decoder(gap);
}

ReadLineRun::ReadLineRun(ReadOptions options, std::function<void(const std::string&)> say, QObject* parent)
    : QObject(parent), options_(std::move(options)), say_(std::move(say)) {
    deadlineTimer_.setSingleShot(true);
    deadlineTimer_.setTimerType(Qt::PreciseTimer);
    idleTimer_.setSingleShot(true);
    endTimer_.setSingleShot(true);
    endTimer_.setTimerType(Qt::PreciseTimer);
    connect(&deadlineTimer_, &QTimer::timeout, this, [this] {
        take(decoder_->Idle(ReadTime(clock_.nsecsElapsed() / 1000)));
        armDeadline();
    });
    connect(&idleTimer_, &QTimer::timeout, this, [this] { end(sink_->Status()); });
    connect(&endTimer_, &QTimer::timeout, this, [this] { end(sink_->Status()); });
    connect(&pollTimer_, &QTimer::timeout, this, [this] { poll(); });
}

ReadLineRun::~ReadLineRun() = default;

void ReadLineRun::start() {
    const std::string settings = ReadLineSettings(options_);
    try {
        line_ = MakeLine(LineChoice{ReadLineDevice(options_), options_.link, settings, options_.rfc2217});
        line_->onNotice = [this](LineNotice, const std::string& message) { say_(message); };
        line_->onSettingsMismatch = [this](const std::string& message) { say_(message); };
        line_->setCommPort(1);
        line_->setSettings(settings);
        line_->setInputLen(0);
        line_->setPortOpen(true);
    } catch (const CommError& e) {
        say_(e.what());
        QMetaObject::invokeMethod(
            this, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    decoder_ = DecoderFor(options_, settings);
    clock_.start();
    sink_ = std::make_unique<ReadingSink>(options_, CurrentWallTime(), say_);
    line_->onComm = [this] { received(); };
    line_->onPortLost = [this](const std::string& reason) {
        say_("the line was lost: " + reason);
        end(1);
    };
    const std::string what = options_.layout ? "the " + std::string(FormatLabel(*options_.layout)) + " layout"
                                             : std::string(scale::ProtocolName(*options_.protocol));
    std::string where = line_->statusText();
    if (options_.virtualPort)
        where = "a virtual port; the indicator's side opens " +
                (options_.link.empty() ? line_->slavePath() : options_.link);
    say_("reading " + what + " on " + where + " at " + settings);
    if (options_.durationMs)
        endTimer_.start(static_cast<int>(*options_.durationMs));
    if (options_.idleMs)
        idleTimer_.start(static_cast<int>(*options_.idleMs));
    if (const std::int64_t pollMs = PollMsOf(options_); pollMs > 0) {
        pollTimer_.setTimerType(Qt::PreciseTimer);
        pollTimer_.start(static_cast<int>(pollMs));
        poll();
    }
    if (options_.control) {
        control_ = std::make_unique<ControlLines>(STDIN_FILENO);
        control_->onLine = [this](const std::string& line, int number) { request(line, number); };
        control_->onRefused = [this](int number, const std::string& reason) {
            say_("control line " + std::to_string(number) + " refused: " + reason);
        };
    }
    received();  // what came before the run looked
}

void ReadLineRun::received() {
    if (ended_ || !line_)
        return;
    const std::string bytes = line_->input();
    if (bytes.empty())
        return;
    if (options_.idleMs)
        idleTimer_.start(static_cast<int>(*options_.idleMs));
    take(decoder_->Feed(bytes, ReadTime(clock_.nsecsElapsed() / 1000)));
    armDeadline();
}

void ReadLineRun::take(std::vector<DecodeEvent> events) {
    if (ended_)
        return;
    if (sink_->Take(events))
        return end(0);
    if (!sink_->outputWorks())
        end(sink_->Status());
}

void ReadLineRun::armDeadline() {
    if (ended_)
        return;
    const ReadTime due = decoder_->Deadline();
    if (due == ReadTime::max()) {
        deadlineTimer_.stop();
        return;
    }
    const auto left = (due - ReadTime(clock_.nsecsElapsed() / 1000)).count() / 1000 + kDeadlineSlackMs;
    deadlineTimer_.start(static_cast<int>(std::max<std::int64_t>(left, 0)));
}

void ReadLineRun::poll() {
    const scale::ProtocolRequests& requests = scale::RowOf(*options_.protocol).requests;
    send(requests.weight, "weight request");
}

void ReadLineRun::send(std::string_view bytes, const std::string& what) {
    if (ended_ || !line_ || !line_->portOpen())
        return;
    try {
        line_->output(bytes);
        if (options_.verbose)
            say_(what + " sent: " + HexBytes(bytes));
    } catch (const CommError& e) {
        say_(std::string("cannot send the ") + what + ": " + e.what());
    }
}

void ReadLineRun::request(const std::string& text, int number) {
    if (!options_.protocol) {
        say_("control line " + std::to_string(number) + " ignored: a layout has no requests");
        return;
    }
    const scale::ProtocolRow& row = scale::RowOf(*options_.protocol);
    const std::string word(TrimBlanks(text));
    struct Named {
        std::string_view word;
        std::string_view bytes;
    };
    const Named named[] = {{"zero", row.requests.zero},
                           {"tare", row.requests.tare},
                           {"clear tare", row.requests.clearTare},
                           {"print", row.requests.print},
                           {"weight", row.requests.weight}};
    for (const Named& n : named) {
        if (n.word != word)
            continue;
        if (n.bytes.empty()) {
            say_("control line " + std::to_string(number) + ": " + std::string(row.name) + " has no " + word +
                 " request");
            return;
        }
        send(n.bytes, word + " request");
        return;
    }
    if (word.empty() || word.starts_with('#'))
        return;
    say_("control line " + std::to_string(number) + " refused: \"" + word +
         "\" is none of zero, tare, clear tare, print, weight");
}

void ReadLineRun::stop() {
    end(sink_ ? sink_->Status() : 0);
}

void ReadLineRun::end(int status) {
    if (ended_)
        return;
    ended_ = true;
    pollTimer_.stop();
    deadlineTimer_.stop();
    const ReadTime elapsed(clock_.nsecsElapsed() / 1000);
    if (decoder_ && status != 1) {
        // A frame still begun at the end is told as cut, not lost.
        std::vector<DecodeEvent> rest = FinishDecoding(*decoder_);
        for (DecodeEvent& e : rest)
            e.at = std::min(e.at, elapsed);
        sink_->Take(rest);
    }
    if (sink_) {
        for (const std::string& line : sink_->Summary(elapsed))
            say_(line);
    }
    if (line_) {
        line_->onComm = nullptr;
        line_->onPortLost = nullptr;
        try {
            line_->setPortOpen(false);
        } catch (const CommError&) {
        }
    }
    QMetaObject::invokeMethod(
        this, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

}  // namespace quelt
