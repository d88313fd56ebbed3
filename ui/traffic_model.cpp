#include "ui/traffic_model.h"

#include <QFile>

namespace quelt {

namespace {

QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

TrafficModel::TrafficModel(const ScaleTraffic& traffic, QObject* parent)
    : QAbstractTableModel(parent), traffic_(traffic) {}

void TrafficModel::sync() {
    if (traffic_.revision() == revision_) {
        return;
    }
    revision_ = traffic_.revision();
    const std::uint64_t end = traffic_.nextSerial();
    const std::uint64_t first = end - traffic_.entries().size();
    if (first >= end_ || first < first_) {
        // Nothing the view has is left (or the traffic was cleared): all anew.
        beginResetModel();
        first_ = first;
        end_ = end;
        endResetModel();
        return;
    }
    if (first > first_) {
        beginRemoveRows({}, 0, int(first - first_) - 1);
        first_ = first;
        endRemoveRows();
    }
    if (end_ > first_) {
        // The last row the view has may have grown: a run of frames, a command still coming.
        const int last = int(end_ - first_) - 1;
        emit dataChanged(index(last, 0), index(last, 2));
    }
    if (end > end_) {
        beginInsertRows({}, int(end_ - first_), int(end - first_) - 1);
        end_ = end;
        endInsertRows();
    }
}

void TrafficModel::setHexadecimal(bool hexadecimal) {
    if (hexadecimal == hexadecimal_) {
        return;
    }
    hexadecimal_ = hexadecimal;
    if (rowCount() > 0) {
        emit dataChanged(index(0, 2), index(rowCount() - 1, 2));
    }
}

int TrafficModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(end_ - first_);
}

int TrafficModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant TrafficModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    const auto& entries = traffic_.entries();
    const std::uint64_t first = traffic_.nextSerial() - entries.size();
    const std::uint64_t serial = first_ + std::uint64_t(index.row());
    if (serial < first || serial >= traffic_.nextSerial()) {
        return {};  // gone since the last sync; the next one tells the view
    }
    const TrafficEntry& entry = entries[std::size_t(serial - first)];
    switch (index.column()) {
        case 0:
            return QString::number(entry.at.count());
        case 1:
            return Latin1(TrafficSourceText(entry));
        default:
            // A note may name a file: the file system's bytes, decoded as the file system does.
            if (entry.source == TrafficSource::kNote) {
                return QFile::decodeName(QByteArray::fromStdString(entry.bytes));
            }
            return Latin1(TrafficText(entry, hexadecimal_));
    }
}

QVariant TrafficModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
        case 0:
            return QStringLiteral("Time (ms)");
        case 1:
            return QStringLiteral("From");
        default:
            return QStringLiteral("Bytes");
    }
}

}  // namespace quelt
