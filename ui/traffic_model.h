#pragma once
// The traffic list's rows over ScaleTraffic: time, source, bytes. The model follows the traffic
// when sync() is called (the window does it a few times a second), telling the view only which rows
// went at the top, which came at the bottom and whether the last one grew, so that a long list is
// never laid out anew.

#include <QAbstractTableModel>
#include <cstdint>

#include "ui/scale_traffic.h"

namespace quelt {

class TrafficModel : public QAbstractTableModel {
public:
    explicit TrafficModel(const ScaleTraffic& traffic, QObject* parent = nullptr);

    void sync();
    void setHexadecimal(bool hexadecimal);
    bool hexadecimal() const { return hexadecimal_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const ScaleTraffic& traffic_;
    bool hexadecimal_ = false;
    // What the view has: the serials [first_, end_), and the traffic's revision then.
    std::uint64_t first_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t revision_ = 0;
};

}  // namespace quelt
