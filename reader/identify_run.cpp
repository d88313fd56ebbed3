#include "reader/identify_run.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>

#include "cli/usage.h"
#include "encoding/reading_text.h"
#include "log/capture_reader.h"
#include "net/line_factory.h"
#include "net/net_address.h"
#include "reader/read_capture.h"
#include "reader/read_line_run.h"
#include "scale/protocol_registry.h"
#include "serial/comm_error.h"

namespace quelt {

namespace {

constexpr std::array<int, 8> kRates{9600, 19200, 4800, 2400, 1200, 38400, 57600, 115200};
constexpr std::array<std::pair<char, int>, 3> kFramings{{{'N', 8}, {'E', 7}, {'O', 7}}};

// A pseudo-terminal takes any rate and parity and changes nothing: there is none to try.
bool IsPseudoTerminal(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return !error && real.string().starts_with("/dev/pts/");
}

void Print(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

std::string Where(const ReadOptions& options) {
    if (!options.replay.empty())
        return "--replay " + options.replay;
    if (!options.listen.empty())
        return "--listen " + options.listen + (options.rfc2217 ? " --rfc2217" : "");
    if (options.virtualPort)
        return options.link.empty() ? "--virtual" : "--virtual=" + options.link;
    return "--port " + options.port;
}

std::string ListenedFor(const std::vector<const scale::ReadCandidate*>& valid, const ReadOptions& options,
                        const std::string& settings, std::vector<std::string>& lines) {
    std::string best;
    for (const scale::ReadCandidate* c : valid) {
        lines.push_back(c->name() + (settings.empty() ? "" : " at " + settings) +
                        ", sending on its own: " + scale::EvidenceText(*c));
        if (best.empty())
            best = ReadOptionsFor(*c, true, options, settings);
    }
    return best;
}

}  // namespace

std::vector<std::string> IdentifySettings(const ReadOptions& options, bool device) {
    if (!device || options.baud || options.parity || options.dataBits) {
        const std::string line =
            std::to_string(options.baud.value_or(9600)) + ',' +
            options.parity.value_or(options.dataBits == 7 ? 'E' : 'N') + ',' +
            std::to_string(options.dataBits.value_or(options.parity.value_or('N') == 'N' ? 8 : 7)) + ",1";
        return {line};
    }
    std::vector<std::string> settings;
    for (const int rate : kRates) {
        for (const auto& [parity, bits] : kFramings)
            settings.push_back(std::to_string(rate) + ',' + parity + ',' + std::to_string(bits) + ",1");
    }
    return settings;
}

std::string ReadOptionsFor(const scale::ReadCandidate& found, bool heardOnItsOwn, const ReadOptions& options,
                           const std::string& settings) {
    std::string text = found.protocol ? "--protocol " + found.name() : "--layout " + found.name();
    text += " " + Where(options);
    int baud = 0;
    char parity = 'N';
    int bits = 8;
    if (!settings.empty() && std::sscanf(settings.c_str(), "%d,%c,%d", &baud, &parity, &bits) == 3)
        text += " -b " + std::to_string(baud) + " -p " + parity + " -d " + std::to_string(bits);
    // The poll the reading needs where it is not the protocol's default (a capture has none).
    if (!options.replay.empty())
        return text;
    if (found.protocol && heardOnItsOwn && !scale::RowOf(*found.protocol).sendsOnItsOwn)
        text += " --poll 0";
    if (found.protocol && !heardOnItsOwn && scale::RowOf(*found.protocol).sendsOnItsOwn)
        text += " --poll 0.2";
    return text;
}

int IdentifyCapture(const ReadOptions& options, const std::function<void(const std::string&)>& say) {
    const CaptureParse parsed = ReadCaptureFile(options.replay);
    if (parsed.error) {
        say(options.replay + ": " + parsed.error->Text());
        return kUsageStatus;
    }
    const std::string settings = CaptureSettings(options, parsed.capture);
    scale::ReadCandidates candidates(FrameGapFor(CharsPerSecond(settings)));
    ReadTime last{0};
    for (const TimedChunk& chunk : parsed.capture.chunks) {
        last = ReadTime(chunk.micros);
        candidates.Feed(chunk.bytes, last);
    }
    candidates.Finish(ReadTime::max() / 2);
    std::vector<std::string> lines;
    const std::string best = ListenedFor(candidates.Valid(), options, "", lines);
    say("a capture is only listened to: no request can be sent, no line setting tried");
    if (best.empty()) {
        Print("no protocol found in " + options.replay + "\n");
        return kNothingReadStatus;
    }
    for (const std::string& line : lines)
        Print("found: " + line + "\n");
    Print("read it with: quelt read " + best + "\n");
    return 0;
}

IdentifyRun::IdentifyRun(ReadOptions options, std::function<void(const std::string&)> say, QObject* parent)
    : QObject(parent), options_(std::move(options)), say_(std::move(say)) {
    step_.setSingleShot(true);
    const bool device = !options_.virtualPort && options_.listen.empty() &&
                        NetFormOf(options_.port) == NetForm::None && !IsPseudoTerminal(options_.port);
    settings_ = IdentifySettings(options_, device);
    triesSettings_ = device || options_.baud || options_.parity || options_.dataBits;
    if (!device)
        say_("a pseudo-terminal, a virtual port or a network line has no rate or parity to try");
}

IdentifyRun::~IdentifyRun() = default;

void IdentifyRun::start() {
    clock_.start();
    openAt(0);
}

void IdentifyRun::openAt(std::size_t setting) {
    setting_ = setting;
    const std::string& settings = settings_[setting];
    try {
        if (line_) {
            line_->onComm = nullptr;
            line_->setPortOpen(false);
        } else {
            line_ = MakeLine(LineChoice{ReadLineDevice(options_), options_.link, settings, options_.rfc2217});
            line_->onNotice = [this](LineNotice, const std::string& message) { say_(message); };
            line_->setCommPort(1);
            line_->setInputLen(0);
            line_->onPortLost = [this](const std::string& reason) {
                say_("the line was lost: " + reason);
                ended_ = true;
                QCoreApplication::exit(1);
            };
        }
        line_->setSettings(settings);
        line_->setPortOpen(true);
        if (setting == 0 && options_.virtualPort)
            say_("the indicator's side opens " +
                 (options_.link.empty() ? line_->slavePath() : options_.link));
    } catch (const CommError& e) {
        say_(e.what());
        ended_ = true;
        QMetaObject::invokeMethod(
            this, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    listening_ = std::make_unique<scale::ReadCandidates>(FrameGapFor(CharsPerSecond(settings)));
    asking_.reset();
    line_->onComm = [this] { received(); };
    say_("listening" + (shownSettings().empty() ? std::string() : " at " + settings) + " for " +
         std::to_string(kListenMs / 1000.0).substr(0, 3) + " s");
    step_.disconnect();
    connect(&step_, &QTimer::timeout, this, [this] { listened(); });
    step_.start(kListenMs);
    received();
}

void IdentifyRun::received() {
    if (ended_ || !line_)
        return;
    const std::string bytes = line_->input();
    if (bytes.empty())
        return;
    if (asking_)
        scale::FeedCandidate(*asking_, bytes, now());
    else if (listening_)
        listening_->Feed(bytes, now());
}

void IdentifyRun::listened() {
    listening_->Finish(now() + ReadTime(10'000'000));
    std::vector<std::string> lines;
    const std::string best = ListenedFor(listening_->Valid(), options_, shownSettings(), lines);
    listening_.reset();
    if (!best.empty()) {
        for (const std::string& line : lines)
            found_.push_back({line, best});
        return finish();
    }
    ask(0);
}

void IdentifyRun::ask(std::size_t row) {
    const auto rows = scale::ProtocolRows();
    if (row >= rows.size())
        return nextSetting();
    row_ = row;
    const scale::ProtocolRow& r = rows[row];
    asking_ = std::make_unique<scale::ReadCandidate>(
        scale::ProtocolCandidate(r.id, FrameGapFor(CharsPerSecond(settings_[setting_]))));
    say_("asking as " + std::string(r.name) + ": " + HexBytes(r.requests.weight));
    try {
        line_->output(r.requests.weight);
    } catch (const CommError& e) {
        say_(e.what());
    }
    step_.disconnect();
    connect(&step_, &QTimer::timeout, this, [this] { asked(); });
    step_.start(kPauseMs);
}

void IdentifyRun::asked() {
    scale::FinishCandidate(*asking_, now() + ReadTime(10'000'000));
    const scale::ProtocolRow& r = scale::ProtocolRows()[row_];
    if (asking_->valid()) {
        const std::string at = shownSettings().empty() ? "" : " at " + shownSettings();
        found_.push_back({asking_->name() + at + ", answering its weight request " +
                              HexBytes(r.requests.weight) + ": " + scale::EvidenceText(*asking_),
                          ReadOptionsFor(*asking_, false, options_, shownSettings())});
        // The others' requests are not sent once one answers: a byte of one may be a command of
        // another (the E that starts a Toledo 8217's echo test stands in a Modbus CRC).
        asking_.reset();
        return finish();
    }
    asking_.reset();
    ask(row_ + 1);
}

void IdentifyRun::nextSetting() {
    if (!found_.empty() || setting_ + 1 >= settings_.size())
        return finish();
    openAt(setting_ + 1);
}

void IdentifyRun::stop() {
    finish();
}

void IdentifyRun::finish() {
    if (ended_)
        return;
    ended_ = true;
    step_.stop();
    if (line_) {
        line_->onComm = nullptr;
        line_->onPortLost = nullptr;
        try {
            line_->setPortOpen(false);
        } catch (const CommError&) {
        }
    }
    int status = 0;
    if (found_.empty()) {
        Print("no protocol found (tried " + std::to_string(setting_ + 1) +
              (setting_ == 0 ? " setting" : " settings") + ")\n");
        status = kNothingReadStatus;
    } else {
        for (const Found& f : found_)
            Print("found: " + f.text + "\n");
        Print("read it with: quelt read " + found_.front().options + "\n");
    }
    QMetaObject::invokeMethod(
        this, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

}  // namespace quelt
