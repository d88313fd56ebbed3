#pragma once
// What a reader makes of the bytes an indicator sends: readings (the weight and the status one frame
// carries), the protocol's other replies, frames cut short, and the bytes that belong to no frame,
// each handed out as an event with its bytes so that nothing is dropped in silence. The decoders of
// the scale protocols (each protocol's row, scale/protocol_registry.h) and of the stream layouts
// (encoding/layout_decoders.h) are FrameDecoders; the texts of a reading (encoding/reading_text.h)
// and a run's statistics (encoding/reading_stats.h) take their events, so every front end shows
// the same. Pure: the caller passes the time in.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelt {

// Time since the reading started.
using ReadTime = std::chrono::microseconds;

enum class Basis : std::uint8_t { kUnknown, kGross, kNet };
enum class ChecksumResult : std::uint8_t { kNone, kGood, kBad };

// One frame's weight and status. What the frame does not tell stays empty: a reader never guesses.
struct FrameReading {
    std::string text;              // the weight as sent, its blanks at the ends removed; empty: none
    std::optional<double> weight;  // the same as a signed number; none where there is no number
    int decimals = 0;              // of `weight`, as sent
    std::string unit;              // "lb", "kg", "g", "oz" (lower case); empty where the frame has none
    Basis basis = Basis::kUnknown;
    std::optional<bool> stable;  // false: in motion
    std::optional<bool> zero;    // centre of zero
    std::optional<bool> over;    // over capacity
    std::optional<bool> under;   // under zero
    ChecksumResult checksum = ChecksumResult::kNone;
    std::optional<double> tare;  // a tare the frame carries beside the weight
    std::string stamp;           // a time stamp the frame carries after the weight
};

struct DecodeEvent {
    enum class Kind : std::uint8_t {
        kReading,   // a frame with a weight or a status
        kReply,     // a frame of the protocol that carries no reading: an acknowledgement, a refusal
        kCut,       // a frame begun and not ended: a gap within it, the next frame's start
        kUnframed,  // bytes that belong to no frame of the protocol
    };
    Kind kind = Kind::kUnframed;
    ReadTime at{0};        // when its last byte came; a cut: when it was found cut
    std::string bytes;     // the frame, or the bytes that belong to none
    FrameReading reading;  // kReading
    std::string note;      // kReply: what it says ("zero refused"); kCut: why ("a gap of 100 ms")
};

class FrameDecoder {
public:
    virtual ~FrameDecoder() = default;
    // The bytes that came at `now` (never before the time of the call before), and what they end.
    virtual std::vector<DecodeEvent> Feed(std::string_view bytes, ReadTime now) = 0;
    // What time alone ends by `now`: a frame cut by a gap, a frame whose optional last byte did not
    // come.
    virtual std::vector<DecodeEvent> Idle(ReadTime now) = 0;
    // When Idle has something to end at the latest; ReadTime::max() when nothing waits.
    virtual ReadTime Deadline() const = 0;
    // Forgets a frame begun: the line went down.
    virtual void Clear() = 0;
};

// The gap within a frame that cuts it, for a line of `charsPerSecond`: ten characters' time, and
// never less than 100 ms, as a pseudo-terminal or the network delivers a frame's pieces with a few
// milliseconds between them.
ReadTime FrameGapFor(double charsPerSecond);

// What one frame says: a reading, or a reply with its note.
struct FrameMeaning {
    bool isReading = true;
    FrameReading reading;
    std::string note;
};
// The meaning of a whole frame (its opening and its last byte included), or none when it is no
// frame of the protocol.
using FrameParse = std::function<std::optional<FrameMeaning>(std::string_view frame)>;

// How a protocol's frames stand in the bytes.
struct FrameShape {
    std::string_view opens;  // the bytes a frame opens with; empty: any byte opens one
    char ends = '\r';        // the last byte of every frame
    // An opening byte inside a frame cuts it and opens the next (false where a frame holds more than
    // one line, each opening as the frame does).
    bool reopens = true;
    std::size_t longest = 64;  // a frame this long is none: its bytes are unframed
};

// A decoder of frames that open with one of a few bytes (or with any byte) and end with one byte.
// Bytes outside a frame, a whole frame the parse refuses and one that grows too long are unframed;
// a time between two bytes of a frame longer than the gap cuts it.
class CutFrameDecoder final : public FrameDecoder {
public:
    CutFrameDecoder(FrameShape shape, FrameParse parse, ReadTime gap);
    std::vector<DecodeEvent> Feed(std::string_view bytes, ReadTime now) override;
    std::vector<DecodeEvent> Idle(ReadTime now) override;
    ReadTime Deadline() const override;
    void Clear() override;

private:
    void cut(std::vector<DecodeEvent>& events, std::string note, ReadTime at);
    void finish(std::vector<DecodeEvent>& events, ReadTime at);

    FrameShape shape_;
    FrameParse parse_;
    ReadTime gap_;
    bool inFrame_ = false;
    std::string frame_;
    ReadTime last_{0};
};

// Everything still waiting in `decoder` at the end of a run, each ended at its own deadline: a
// frame begun is cut where its gap would have cut it.
std::vector<DecodeEvent> FinishDecoding(FrameDecoder& decoder);

// Appends `event`, joining unframed bytes to unframed bytes just before them.
void AddEvent(std::vector<DecodeEvent>& events, DecodeEvent event);
void AddEvents(std::vector<DecodeEvent>& events, std::vector<DecodeEvent> more);

// A weight as a number: blanks at the ends, an optional sign, digits with at most one point
// ("001.25", "-0.5", "12"); none for anything else. `decimals` gets the digits after the point.
std::optional<double> WeightNumber(std::string_view text, int* decimals = nullptr);

// Whether every byte is printable ASCII (space to tilde), as the texts of the protocols' replies.
bool PrintableAscii(std::string_view text);
// The letters in lower case: units as the readings give them.
std::string LowerAscii(std::string_view text);

// A reply: an event of kReply built from its meaning.
FrameMeaning Reply(std::string note);

}  // namespace quelt
