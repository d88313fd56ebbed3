#include "ui/reading_record.h"

namespace quelt {

ReadingRecord::Change ReadingRecord::Take(const std::vector<DecodeEvent>& events) {
    Change change;
    for (const DecodeEvent& e : events) {
        stats_.Add(e);
        change.statsChanged = true;
        switch (e.kind) {
            case DecodeEvent::Kind::kReading:
                break;
            case DecodeEvent::Kind::kUnframed:
                lastUnframed_ = e.bytes;
                continue;
            case DecodeEvent::Kind::kCut:
                lastCut_ = e.note;
                continue;
            case DecodeEvent::Kind::kReply:
                continue;
        }
        last_ = e.reading;
        rows_.push_back(e);
        ++change.rowsAdded;
        const FrameReading& r = e.reading;
        // A reading with a bad checksum is counted and listed, never plotted as a weight.
        if (r.weight && r.checksum != ChecksumResult::kBad) {
            points_.push_back({e.at, *r.weight, r.stable == false, r.basis == Basis::kNet});
            ++change.pointsAdded;
        }
    }
    // The rows dropped are counted as if they went before the new ones came: a view removes them
    // from its front, then inserts at its end.
    if (rows_.size() > kTableRows) {
        const std::size_t over = rows_.size() - kTableRows;
        rows_.erase(rows_.begin(), rows_.begin() + std::ptrdiff_t(over));
        const std::size_t fromOld = std::min(over, rows_.size() + over - change.rowsAdded);
        change.rowsDropped = fromOld;
        change.rowsAdded -= over - fromOld;
    }
    if (!points_.empty()) {
        const ReadTime oldest = points_.back().at - kPlotKept;
        while (points_.front().at < oldest) {
            points_.pop_front();
            ++change.pointsDropped;
        }
    }
    return change;
}

void ReadingRecord::Clear() {
    *this = ReadingRecord();
}

std::string ReadingRecord::Csv(const ReadingLineOptions& options) const {
    ReadingLineOptions csv = options;
    csv.format = ReadingFormat::kCsv;
    std::string text = ReadingHeader(csv);
    for (const DecodeEvent& e : rows_) {
        text += ReadingLine(e, csv);
    }
    return text;
}

}  // namespace quelt
