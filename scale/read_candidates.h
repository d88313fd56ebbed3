#pragma once
// What could be speaking on a line: every protocol's decoder and every layout's, fed the same
// bytes, each with its own counts, so that the ones that find valid frames can be told, best
// first, with their evidence. Identification listens with all of them; after a weight request it
// asks the one whose request it was.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoding/frame_decoder.h"
#include "encoding/reading_stats.h"
#include "scale/protocol.h"

namespace quelt::scale {

struct ReadCandidate {
    std::optional<Protocol> protocol;  // a protocol, or else
    std::int16_t layout = 0;           // a layout of quelt send --format
    std::unique_ptr<FrameDecoder> decoder;
    ReadingStats stats;

    // The protocol's name, or the layout's as quelt send --format takes it.
    std::string name() const;
    // Readings without a bad checksum, and no more bad checksums than good ones.
    bool valid() const;
};

// The decoder of one protocol, or of one layout.
ReadCandidate ProtocolCandidate(Protocol protocol, ReadTime gap);
ReadCandidate LayoutCandidate(std::int16_t layout, ReadTime gap);

class ReadCandidates {
public:
    // Every protocol and every layout.
    explicit ReadCandidates(ReadTime gap);

    void Feed(std::string_view bytes, ReadTime now);
    // The silence that ends what waits (the end of listening).
    void Finish(ReadTime now);
    // The valid candidates, best first: the most readings with a weight, then the most good
    // checksums, then the fewest unframed bytes.
    std::vector<const ReadCandidate*> Valid() const;

private:
    std::vector<ReadCandidate> candidates_;
};

// Feeds `bytes` to one candidate and counts what its decoder makes of them.
void FeedCandidate(ReadCandidate& candidate, std::string_view bytes, ReadTime now);
void FinishCandidate(ReadCandidate& candidate, ReadTime now);
// "4 frames, checksums 4 good 0 bad, 0 cut frames, 0 unframed bytes".
std::string EvidenceText(const ReadCandidate& candidate);

}  // namespace quelt::scale
