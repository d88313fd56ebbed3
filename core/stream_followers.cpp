#include "core/stream_followers.h"

#include "encoding/views.h"

namespace quelt {

void ViewFollower::refresh(const std::string& stream, std::string& decimalView, std::string& asciiView) {
    // A caption of another length than the one left here was written by someone else: render it anew.
    const bool whole = stale_ || stream.size() < covered_ || decimalView.size() != decimalSize_ ||
                       asciiView.size() != asciiSize_;
    if (whole) {
        decimalView = DecimalView(stream);
        asciiView = AsciiView(stream);
    } else {
        for (std::size_t i = covered_; i < stream.size(); ++i) {
            AppendDecimalView(decimalView, static_cast<unsigned char>(stream[i]));
        }
        for (std::size_t i = covered_; i < stream.size(); ++i) {
            AppendAsciiView(asciiView, static_cast<unsigned char>(stream[i]));
        }
    }
    stale_ = false;
    covered_ = stream.size();
    decimalSize_ = decimalView.size();
    asciiSize_ = asciiView.size();
}

bool FieldFollower::follow(const std::string& stream, std::string& field, std::uint64_t userEdits) {
    const bool whole = !valid_ || field.size() != covered_ || stream.size() < covered_ || userEdits != edits_;
    bool written = false;
    if (whole) {
        field = stream;
        written = true;
    } else if (stream.size() > covered_) {
        field.append(stream, covered_, std::string::npos);
        written = true;
    }
    valid_ = true;
    covered_ = stream.size();
    edits_ = userEdits;
    return written;
}

}  // namespace quelt
