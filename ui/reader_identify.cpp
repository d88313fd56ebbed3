#include "ui/reader_identify.h"

#include "encoding/reading_text.h"
#include "scale/protocol_registry.h"

namespace quelt {

namespace {

// Past every gap of a frame: what waits in a decoder ends.
constexpr ReadTime kLater = std::chrono::seconds(10);

}  // namespace

IdentifyProbe::IdentifyProbe(ReadTime gap, std::function<ReadTime()> now,
                             std::function<void(std::string_view)> send,
                             std::function<void(const std::string&)> say,
                             std::function<void(std::vector<Found>)> done, QObject* parent)
    : QObject(parent),
      gap_(gap),
      now_(std::move(now)),
      send_(std::move(send)),
      say_(std::move(say)),
      done_(std::move(done)) {
    step_.setSingleShot(true);
}

IdentifyProbe::~IdentifyProbe() = default;

void IdentifyProbe::start() {
    listening_ = std::make_unique<scale::ReadCandidates>(gap_);
    say_("Identify: listening for " + std::to_string(kListenMs / 1000.0).substr(0, 3) + " s");
    step_.disconnect();
    connect(&step_, &QTimer::timeout, this, [this] { listened(); });
    step_.start(kListenMs);
}

void IdentifyProbe::feed(std::string_view bytes) {
    if (ended_)
        return;
    if (asking_)
        scale::FeedCandidate(*asking_, bytes, now_());
    else if (listening_)
        listening_->Feed(bytes, now_());
}

void IdentifyProbe::listened() {
    listening_->Finish(now_() + kLater);
    for (const scale::ReadCandidate* c : listening_->Valid())
        found_.push_back(
            {c->protocol, c->layout, true, c->name() + ", sending on its own: " + scale::EvidenceText(*c)});
    listening_.reset();
    if (!found_.empty())
        return finish();
    ask(0);
}

void IdentifyProbe::ask(std::size_t row) {
    const auto rows = scale::ProtocolRows();
    while (row < rows.size() && rows[row].requests.weight.empty())
        ++row;
    if (row >= rows.size())
        return finish();
    row_ = row;
    const scale::ProtocolRow& r = rows[row];
    asking_ = std::make_unique<scale::ReadCandidate>(scale::ProtocolCandidate(r.id, gap_));
    say_("Identify: asking as " + std::string(r.name) + ": " + HexBytes(r.requests.weight));
    send_(r.requests.weight);
    step_.disconnect();
    connect(&step_, &QTimer::timeout, this, [this] { asked(); });
    step_.start(kPauseMs);
}

void IdentifyProbe::asked() {
    scale::FinishCandidate(*asking_, now_() + kLater);
    const scale::ProtocolRow& r = scale::ProtocolRows()[row_];
    if (asking_->valid())
        found_.push_back({asking_->protocol, 0, false,
                          asking_->name() + ", answering its weight request " + HexBytes(r.requests.weight) +
                              ": " + scale::EvidenceText(*asking_)});
    asking_.reset();
    ask(row_ + 1);
}

void IdentifyProbe::stop() {
    finish();
}

void IdentifyProbe::finish() {
    if (ended_)
        return;
    ended_ = true;
    step_.stop();
    listening_.reset();
    asking_.reset();
    done_(std::move(found_));
}

}  // namespace quelt
