#include "scale/read_candidates.h"

#include <algorithm>
#include <tuple>

#include "encoding/formats.h"
#include "encoding/layout_decoders.h"
#include "scale/protocol_registry.h"

namespace quelt::scale {

std::string ReadCandidate::name() const {
    if (protocol)
        return std::string(ProtocolName(*protocol));
    return std::string(kFormatNames[static_cast<std::size_t>(layout)].name);
}

bool ReadCandidate::valid() const {
    return stats.readings() > stats.badChecksums() && stats.badChecksums() <= stats.goodChecksums();
}

ReadCandidate ProtocolCandidate(Protocol protocol, ReadTime gap) {
    ReadCandidate candidate;
    candidate.protocol = protocol;
    candidate.decoder = RowOf(protocol).decoder(gap);
    return candidate;
}

ReadCandidate LayoutCandidate(std::int16_t layout, ReadTime gap) {
    ReadCandidate candidate;
    candidate.layout = layout;
    candidate.decoder = LayoutDecoder(layout, gap);
    return candidate;
}

void FeedCandidate(ReadCandidate& candidate, std::string_view bytes, ReadTime now) {
    for (const DecodeEvent& e : candidate.decoder->Idle(std::min(now, candidate.decoder->Deadline())))
        candidate.stats.Add(e);
    for (const DecodeEvent& e : candidate.decoder->Feed(bytes, now))
        candidate.stats.Add(e);
}

void FinishCandidate(ReadCandidate& candidate, ReadTime now) {
    for (const DecodeEvent& e : candidate.decoder->Idle(now))
        candidate.stats.Add(e);
}

ReadCandidates::ReadCandidates(ReadTime gap) {
    for (const ProtocolRow& row : ProtocolRows())
        candidates_.push_back(ProtocolCandidate(row.id, gap));
    for (std::int16_t code = 0; code < kFixedLayouts; ++code)
        candidates_.push_back(LayoutCandidate(code, gap));
}

void ReadCandidates::Feed(std::string_view bytes, ReadTime now) {
    for (ReadCandidate& candidate : candidates_)
        FeedCandidate(candidate, bytes, now);
}

void ReadCandidates::Finish(ReadTime now) {
    for (ReadCandidate& candidate : candidates_)
        FinishCandidate(candidate, now);
}

std::vector<const ReadCandidate*> ReadCandidates::Valid() const {
    std::vector<const ReadCandidate*> valid;
    for (const ReadCandidate& candidate : candidates_) {
        if (candidate.valid())
            valid.push_back(&candidate);
    }
    std::stable_sort(valid.begin(), valid.end(), [](const ReadCandidate* a, const ReadCandidate* b) {
        const auto key = [](const ReadCandidate* c) {
            return std::tuple(-c->stats.weighed(), -c->stats.goodChecksums(), c->stats.unframedBytes(),
                              c->stats.cutFrames());
        };
        return key(a) < key(b);
    });
    return valid;
}

std::string EvidenceText(const ReadCandidate& c) {
    const ReadingStats& s = c.stats;
    std::string text = std::to_string(s.readings()) + (s.readings() == 1 ? " frame" : " frames");
    if (s.weighed() != s.readings())
        text += " (" + std::to_string(s.weighed()) + " with a weight)";
    if (s.goodChecksums() + s.badChecksums() > 0)
        text += ", checksums " + std::to_string(s.goodChecksums()) + " good " +
                std::to_string(s.badChecksums()) + " bad";
    else
        text += ", no checksum";
    text += ", " + std::to_string(s.cutFrames()) + " cut, " + std::to_string(s.unframedBytes()) +
            " unframed bytes";
    return text;
}

}  // namespace quelt::scale
