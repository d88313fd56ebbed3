#pragma once
// Texts that follow `stream`: the two view captions and, while Receiving, the weight field. Each keeps
// how much of `stream` it already covers, so a tick costs O(characters added) instead of O(stream).

#include <cstddef>
#include <cstdint>
#include <string>

namespace quelt {

// Keeps lbl_Decimal_Stream and lbl_ASCII_Stream equal to DecimalView(stream) and AsciiView(stream).
class ViewFollower {
public:
    // stream was replaced (composed anew or emptied): the next refresh renders it whole.
    void streamReplaced() { stale_ = true; }
    void refresh(const std::string& stream, std::string& decimalView, std::string& asciiView);

private:
    bool stale_ = true;
    std::size_t covered_ = 0;
    std::size_t decimalSize_ = 0;
    std::size_t asciiSize_ = 0;
};

// Keeps the weight field equal to stream while Receiving. Anything else that writes the field (the
// weight source, the user) breaks the copy; the next follow() then copies stream whole once.
class FieldFollower {
public:
    void streamReplaced() { valid_ = false; }
    void fieldWritten() { valid_ = false; }
    // Returns true when the field was written.
    bool follow(const std::string& stream, std::string& field, std::uint64_t userEdits);

private:
    bool valid_ = false;
    std::size_t covered_ = 0;
    std::uint64_t edits_ = 0;
};

}  // namespace quelt
