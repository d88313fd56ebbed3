#pragma once
// Texts that follow `stream`: the two view captions and, while Receiving, the weight field. Each keeps
// how much of `stream` it already covers, so a tick costs O(characters added) instead of O(stream).

#include <cstddef>
#include <cstdint>
#include <string>

namespace quelt {

// Keeps lbl_Decimal_Stream and lbl_ASCII_Stream equal to DecimalView(stream) and AsciiView(stream).
//
// While spilling (a receive run, whose log renders the whole views from the stream it takes) the
// captions keep only their first kCaptionKeep bytes, all a view label shows.
class ViewFollower {
public:
    static constexpr std::size_t kCaptionKeep = 4096;

    // stream was replaced (composed anew or emptied): the next refresh renders it whole.
    void streamReplaced() { stale_ = true; }
    // From an empty stream on.
    void beginSpill();
    void endSpill() { spilling_ = false; }
    void refresh(const std::string& stream, std::string& decimalView, std::string& asciiView);

private:
    bool stale_ = true;
    bool spilling_ = false;
    bool cut_ = false;  // the captions are prefixes of the views: characters after them change nothing
    std::size_t covered_ = 0;
    std::size_t decimalSize_ = 0;
    std::size_t asciiSize_ = 0;
};

// Keeps the weight field equal to stream while Receiving. Anything else that writes the field (the
// weight source, the user) breaks the copy; the next follow() then copies stream whole once.
//
// With a `keep`, the field holds only the end of stream, between keep and 2 * keep bytes of it (the
// box shows less), so that a receive run holds its text once; finish() gives the field the whole
// text when the run ends.
class FieldFollower {
public:
    static constexpr std::size_t kWhole = static_cast<std::size_t>(-1);

    void streamReplaced() { valid_ = false; }
    void fieldWritten() { valid_ = false; }
    // Returns true when the field was written.
    bool follow(const std::string& stream, std::string& field, std::uint64_t userEdits,
                std::size_t keep = kWhole);
    // The field becomes all of stream that the last follow() covered, held once: it keeps the last
    // `keep` bytes of it, and `head` says how many of stream's first bytes come before them. When
    // the user edited it since, it keeps the edit alone, which is what the box shows. Returns true
    // when the field was written.
    bool finish(const std::string& stream, std::string& field, std::size_t& head, std::uint64_t userEdits,
                std::size_t keep);

private:
    bool valid_ = false;
    std::size_t covered_ = 0;
    std::size_t fieldStart_ = 0;  // where in stream the field's text begins
    std::size_t fieldSize_ = 0;
    std::uint64_t edits_ = 0;
};

}  // namespace quelt
