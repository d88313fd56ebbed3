#pragma once
// The traffic list of the scale window with its switches: the rows of ScaleTraffic in a table,
// hexadecimal instead of the ASCII view, every frame or runs of frames, and Copy and Save… of the
// rows as text, one line a row.

#include <QGroupBox>

#include "ui/scale_traffic.h"

class QCheckBox;
class QTableView;

namespace quelt {

class TrafficModel;

class TrafficPanel : public QGroupBox {
public:
    TrafficPanel(ScaleTraffic& traffic, QWidget* parent = nullptr);

    // Shows what the traffic got since, keeping the newest row in view when it was.
    void sync();
    // One line a row, as Copy and Save write them: the selected rows, or all when none is.
    QStringList lines(bool selectedOnly) const;
    // Writes every row to `path`; the message says what came of it.
    QString save(const QString& path) const;

    // Set by the window: what Save… made of its file.
    std::function<void(const QString& message)> onSaved;

private:
    void copy() const;
    void askWhereToSave();

    ScaleTraffic& traffic_;
    TrafficModel* model_ = nullptr;
    QTableView* view_ = nullptr;
    QCheckBox* hexadecimal_ = nullptr;
    QCheckBox* everyFrame_ = nullptr;
};

}  // namespace quelt
