#include "encoding/reading_stats.h"

#include <algorithm>
#include <cstdio>

#include "encoding/reading_text.h"

namespace quelt {

namespace {

std::string Milliseconds(ReadTime t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(t.count()) / 1e3);
    return text;
}

std::string Plural(std::int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void ReadingStats::Add(const DecodeEvent& event) {
    switch (event.kind) {
        case DecodeEvent::Kind::kReply:
            ++replies_;
            return;
        case DecodeEvent::Kind::kCut:
            ++cut_;
            return;
        case DecodeEvent::Kind::kUnframed:
            unframedBytes_ += static_cast<std::int64_t>(event.bytes.size());
            return;
        case DecodeEvent::Kind::kReading:
            break;
    }
    const FrameReading& r = event.reading;
    ++readings_;
    if (last_) {
        const ReadTime gap = event.at - *last_;
        ++gaps_[gap.count() / kGapStep];
        longestGap_ = std::max(longestGap_, gap);
        if (lastInMotion_)
            inMotion_ += gap;
    } else {
        first_ = event.at;
    }
    last_ = event.at;
    lastInMotion_ = r.stable.has_value() && !*r.stable;
    if (r.checksum == ChecksumResult::kGood)
        ++goodChecksums_;
    if (r.checksum == ChecksumResult::kBad) {
        ++badChecksums_;
        return;
    }
    if (!r.weight || r.over.value_or(false) || r.under.value_or(false))
        return;
    ++weighed_;
    lowest_ = std::min(lowest_.value_or(*r.weight), *r.weight);
    highest_ = std::max(highest_.value_or(*r.weight), *r.weight);
    decimals_ = std::max(decimals_, r.decimals);
    unit_ = r.unit;
}

std::optional<double> ReadingStats::rate() const {
    if (readings_ < 2 || *last_ <= *first_)
        return std::nullopt;
    return static_cast<double>(readings_ - 1) / (static_cast<double>((*last_ - *first_).count()) / 1e6);
}

std::optional<ReadingStats::Gaps> ReadingStats::gaps() const {
    if (gaps_.empty())
        return std::nullopt;
    std::int64_t total = 0;
    for (const auto& [step, count] : gaps_)
        total += count;
    const auto at = [&](int percent) {
        // The nearest rank: the smallest gap that this share of the gaps does not exceed.
        const std::int64_t rank = std::max<std::int64_t>(1, (total * percent + 99) / 100);
        std::int64_t seen = 0;
        for (const auto& [step, count] : gaps_) {
            seen += count;
            if (seen >= rank)
                return ReadTime(step * kGapStep);
        }
        return longestGap_;
    };
    return Gaps{at(50), at(99), longestGap_};
}

std::vector<std::string> ReadingStats::Summary() const {
    std::vector<std::string> lines;
    std::string first = Plural(readings_, "reading", "readings");
    if (const auto perSecond = rate()) {
        char text[48];
        std::snprintf(text, sizeof text, ", %.1f a second", *perSecond);
        first += text;
    }
    lines.push_back(first);
    if (const auto g = gaps())
        lines.push_back("gaps p50 " + Milliseconds(g->p50) + ", p99 " + Milliseconds(g->p99) + ", max " +
                        Milliseconds(g->max));
    char motion[48];
    std::snprintf(motion, sizeof motion, "%.3f s", static_cast<double>(inMotion_.count()) / 1e6);
    lines.push_back(Plural(badChecksums_, "bad checksum", "bad checksums") + ", " +
                    Plural(cut_, "cut frame", "cut frames") + ", " +
                    Plural(unframedBytes_, "unframed byte", "unframed bytes") + ", " +
                    Plural(replies_, "reply", "replies") + ", in motion " + motion);
    if (lowest_) {
        lines.push_back("weight " + WeightText(*lowest_, decimals_) + " to " +
                        WeightText(*highest_, decimals_) + (unit_.empty() ? "" : " " + unit_));
    }
    return lines;
}

}  // namespace quelt
