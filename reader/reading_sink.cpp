#include "reader/reading_sink.h"

#include <cstdio>

namespace quelt {

namespace {

// Unframed bytes are shown up to this many; the rest only counted.
constexpr std::size_t kShownBytes = 48;

std::string Seconds(ReadTime at) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(at.count()) / 1e6);
    return text;
}

std::string Shown(const std::string& bytes) {
    if (bytes.size() <= kShownBytes)
        return HexBytes(bytes);
    return HexBytes(std::string_view(bytes).substr(0, kShownBytes)) + " ...";
}

}  // namespace

ReadingSink::ReadingSink(const ReadOptions& options, WallTime start,
                         std::function<void(const std::string&)> say)
    : count_(options.count), say_(std::move(say)) {
    lines_.format = options.format;
    lines_.raw = options.raw;
    lines_.start = start;
    write(ReadingHeader(lines_));
}

void ReadingSink::write(const std::string& text) {
    if (text.empty() || !outputWorks_)
        return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        outputWorks_ = false;
}

bool ReadingSink::Take(const std::vector<DecodeEvent>& events) {
    for (const DecodeEvent& e : events) {
        stats_.Add(e);
        switch (e.kind) {
            case DecodeEvent::Kind::kReading:
                write(ReadingLine(e, lines_));
                break;
            case DecodeEvent::Kind::kReply:
                say_("reply at " + Seconds(e.at) + ": " + e.note);
                break;
            case DecodeEvent::Kind::kCut:
                say_("frame cut at " + Seconds(e.at) + " (" + e.note + "): " + Shown(e.bytes));
                break;
            case DecodeEvent::Kind::kUnframed:
                say_(std::to_string(e.bytes.size()) +
                     (e.bytes.size() == 1 ? " unframed byte" : " unframed bytes") + " at " + Seconds(e.at) +
                     ": " + Shown(e.bytes));
                break;
        }
        // What came after the last reading asked for is the next run's, not this one's.
        if (count_ && stats_.readings() >= *count_)
            return true;
    }
    return false;
}

std::vector<std::string> ReadingSink::Summary(ReadTime elapsed) const {
    std::vector<std::string> lines = stats_.Summary();
    lines.front() += " in " + Seconds(elapsed);
    return lines;
}

}  // namespace quelt
