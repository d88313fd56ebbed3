#include "ui/reading_table.h"

#include <cstdio>

namespace quelt {

namespace {

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString Flag(const std::optional<bool>& flag, const char* yes, const char* no) {
    if (!flag)
        return {};
    return QLatin1String(*flag ? yes : no);
}

}  // namespace

ReadingTable::ReadingTable(const ReadingRecord& record, QObject* parent)
    : QAbstractTableModel(parent), record_(record), rows_(int(record.rows().size())) {}

void ReadingTable::changed(const ReadingRecord::Change& change) {
    if (change.rowsDropped > 0) {
        beginRemoveRows({}, 0, int(change.rowsDropped) - 1);
        rows_ -= int(change.rowsDropped);
        endRemoveRows();
    }
    if (change.rowsAdded > 0) {
        beginInsertRows({}, rows_, rows_ + int(change.rowsAdded) - 1);
        rows_ += int(change.rowsAdded);
        endInsertRows();
    }
}

void ReadingTable::reset() {
    beginResetModel();
    rows_ = int(record_.rows().size());
    endResetModel();
}

int ReadingTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int ReadingTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QString ReadingTable::CellText(const DecodeEvent& e, int column) {
    const FrameReading& r = e.reading;
    switch (column) {
        case kTime: {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", double(e.at.count()) / 1e6);
            return QLatin1String(text);
        }
        case kWeight:
            return Latin1(r.text);
        case kUnit:
            return Latin1(r.unit);
        case kBasis:
            return r.basis == Basis::kUnknown ? QString()
                                              : QLatin1String(r.basis == Basis::kNet ? "net" : "gross");
        case kMotion:
            return Flag(r.stable, "stable", "motion");
        case kZero:
            return r.zero.value_or(false) ? QStringLiteral("zero") : QString();
        case kRange:
            return r.over.value_or(false)    ? QStringLiteral("over")
                   : r.under.value_or(false) ? QStringLiteral("under")
                                             : QString();
        case kChecksum:
            return r.checksum == ChecksumResult::kNone
                       ? QString()
                       : QLatin1String(r.checksum == ChecksumResult::kGood ? "good" : "BAD");
        case kFrame:
            return Latin1(HexBytes(e.bytes));
        default:
            return {};
    }
}

QVariant ReadingTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const DecodeEvent& e = record_.rows()[std::size_t(index.row())];
    if (role == Qt::DisplayRole)
        return CellText(e, index.column());
    if (role == Qt::TextAlignmentRole && (index.column() == kTime || index.column() == kWeight))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant ReadingTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return {};
    static const char* const kCaptions[kColumns] = {"Time (s)",  "Weight",   "Unit",
                                                    "Gross/Net", "Stable",   "Centre of zero",
                                                    "Range",     "Checksum", "Frame (hex)"};
    return section >= 0 && section < kColumns ? QLatin1String(kCaptions[section]) : QVariant();
}

}  // namespace quelt
