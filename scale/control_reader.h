#pragma once
// Control lines as they arrive ("quelt scale --control"): bytes in any pieces, lines out, numbered
// from 1. A line is a few words, so the reader keeps no more than kMaxControlLine bytes of one:
// a longer line, or one that holds a NUL byte (no text holds one; /dev/zero is all of them), is
// refused as soon as that shows, once, and the rest of it up to its newline is read and dropped.
// Memory stays the same whatever comes in.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quelt::scale {

inline constexpr std::size_t kMaxControlLine = 4096;

struct ControlLine {
    int number = 0;
    std::string text;     // without its newline, nor a CR before it; empty when refused
    std::string refusal;  // why the line is not taken, or empty: "longer than 4096 bytes"

    bool operator==(const ControlLine&) const = default;
};

class ControlReader {
public:
    // The lines that `bytes` completes or refuses, in order.
    std::vector<ControlLine> Feed(std::string_view bytes);
    // The input's end: a last line without its newline, if any.
    std::vector<ControlLine> End();

    // True while the rest of a refused line is being dropped.
    bool dropping() const { return dropping_; }
    // Bytes of the unfinished line kept; never more than kMaxControlLine and a CR.
    std::size_t kept() const { return pending_.size(); }

private:
    void Refuse(std::string reason, std::vector<ControlLine>& out);
    void Finish(std::vector<ControlLine>& out);

    std::string pending_;
    int number_ = 0;
    bool dropping_ = false;
};

}  // namespace quelt::scale
