#include "scale/control_reader.h"

namespace quelt::scale {

namespace {

// A line is kept with room for the CR of a CR LF ending.
constexpr std::size_t kKeepAtMost = kMaxControlLine + 1;

std::string TooLong() {
    return "longer than " + std::to_string(kMaxControlLine) + " bytes";
}

}  // namespace

void ControlReader::Refuse(std::string reason, std::vector<ControlLine>& out) {
    out.push_back({++number_, {}, std::move(reason)});
    pending_.clear();
    dropping_ = true;
}

void ControlReader::Finish(std::vector<ControlLine>& out) {
    if (!pending_.empty() && pending_.back() == '\r')
        pending_.pop_back();
    if (pending_.size() > kMaxControlLine) {
        Refuse(TooLong(), out);
    } else {
        out.push_back({++number_, std::move(pending_), {}});
    }
    pending_.clear();
    dropping_ = false;
}

std::vector<ControlLine> ControlReader::Feed(std::string_view bytes) {
    std::vector<ControlLine> out;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, newline);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
        if (!dropping_) {
            if (piece.find('\0') != std::string_view::npos) {
                Refuse("holds a NUL byte", out);
            } else if (pending_.size() + piece.size() > kKeepAtMost) {
                Refuse(TooLong(), out);
            } else {
                pending_.append(piece);
            }
        }
        if (newline == std::string_view::npos)
            break;
        if (dropping_) {
            dropping_ = false;  // the refused line ends here; the next one starts
        } else {
            Finish(out);
        }
    }
    return out;
}

std::vector<ControlLine> ControlReader::End() {
    std::vector<ControlLine> out;
    if (!pending_.empty() && !dropping_)
        Finish(out);
    pending_.clear();
    dropping_ = false;
    return out;
}

}  // namespace quelt::scale
