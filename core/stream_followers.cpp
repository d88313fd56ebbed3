#include "core/stream_followers.h"

#include <algorithm>

#include "encoding/views.h"

namespace quelt {

void ViewFollower::beginSpill() {
    spilling_ = true;
    stale_ = true;
}

void ViewFollower::refresh(const std::string& stream, std::string& decimalView, std::string& asciiView) {
    // A caption of another length than the one left here was written by someone else: render it anew.
    const bool whole = stale_ || stream.size() < covered_ || decimalView.size() != decimalSize_ ||
                       asciiView.size() != asciiSize_;
    if (spilling_) {
        if (whole) {
            decimalView.clear();
            asciiView.clear();
            covered_ = 0;
            cut_ = false;
        }
        // Characters are appended until both captions are full; the last one may be cut within.
        for (std::size_t i = covered_; i < stream.size() && !cut_; ++i) {
            AppendDecimalView(decimalView, static_cast<unsigned char>(stream[i]));
            AppendAsciiView(asciiView, static_cast<unsigned char>(stream[i]));
            if (decimalView.size() >= kCaptionKeep && asciiView.size() >= kCaptionKeep) {
                cut_ = true;
            }
        }
        if (decimalView.size() > kCaptionKeep) {
            decimalView.resize(kCaptionKeep);
        }
        if (asciiView.size() > kCaptionKeep) {
            asciiView.resize(kCaptionKeep);
        }
    } else if (whole) {
        decimalView = DecimalView(stream);
        asciiView = AsciiView(stream);
        cut_ = false;
    } else if (!cut_ && covered_ < stream.size()) {
        const std::string_view fresh = std::string_view(stream).substr(covered_);
        AppendDecimalView(decimalView, fresh);
        AppendAsciiView(asciiView, fresh);
    }
    stale_ = false;
    covered_ = stream.size();
    decimalSize_ = decimalView.size();
    asciiSize_ = asciiView.size();
}

bool FieldFollower::follow(const std::string& stream, std::string& field, std::uint64_t userEdits,
                           std::size_t keep) {
    const bool whole =
        !valid_ || field.size() != fieldSize_ || stream.size() < covered_ || userEdits != edits_;
    bool written = false;
    if (whole) {
        fieldStart_ = keep < stream.size() ? stream.size() - keep : 0;
        if (keep != kWhole && field.capacity() > 4 * keep) {
            // The whole text of an earlier run would otherwise stay allocated behind the kept end.
            std::string(stream, fieldStart_).swap(field);
        } else {
            field.assign(stream, fieldStart_, std::string::npos);
        }
        written = true;
    } else if (stream.size() > covered_) {
        field.append(stream, covered_, std::string::npos);
        // Trimmed only now and then, so that a tick costs what arrived, not the kept end.
        if (keep != kWhole && field.size() > 2 * keep) {
            const std::size_t drop = field.size() - keep;
            field.erase(0, drop);
            fieldStart_ += drop;
        }
        written = true;
    }
    valid_ = true;
    covered_ = stream.size();
    fieldSize_ = field.size();
    edits_ = userEdits;
    return written;
}

bool FieldFollower::finish(const std::string& stream, std::string& field, std::size_t& head,
                           std::uint64_t userEdits, std::size_t keep) {
    const bool following = valid_ && field.size() == fieldSize_ && userEdits == edits_;
    if (!following) {
        // The user's edit since then is the field's whole text from now on.
        return false;
    }
    // As far as the last follow() took it: a character taken after the last tick is not shown.
    const std::size_t end = std::min(covered_, stream.size());
    const std::size_t start = end > keep ? end - keep : 0;
    valid_ = false;
    const bool same = start == fieldStart_ && field.size() == end - start;
    const bool written = !same || head != start;
    if (!same) {
        field.assign(stream, start, end - start);
    }
    head = start;
    fieldStart_ = 0;
    return written;
}

}  // namespace quelt
