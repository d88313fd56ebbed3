#pragma once
// The reader window's table of readings: one row a reading of the record (ui/reading_record.h),
// the newest at the bottom. The record's change tells the rows dropped at the top and added at the
// bottom, so a view repaints those and no more.

#include <QAbstractTableModel>

#include "ui/reading_record.h"

namespace quelt {

class ReadingTable : public QAbstractTableModel {
public:
    enum Column { kTime, kWeight, kUnit, kBasis, kMotion, kZero, kRange, kChecksum, kFrame, kColumns };

    explicit ReadingTable(const ReadingRecord& record, QObject* parent = nullptr);

    // The record changed so; call once after each Take, and reset() after its Clear.
    void changed(const ReadingRecord::Change& change);
    void reset();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // One cell's text, as shown.
    static QString CellText(const DecodeEvent& reading, int column);

private:
    const ReadingRecord& record_;
    int rows_ = 0;  // as the views know them
};

}  // namespace quelt
