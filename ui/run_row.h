#pragma once
// The row at the foot of the scale and reader windows: Start, Stop, the run's status and its last
// message; and the focus that follows the run, so that Space starts and stops as Send and Close
// Port do in the main window.

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QWidget;

namespace quelt {

class ElidedLabel;

struct RunRow {
    QWidget* row = nullptr;
    QHBoxLayout* layout = nullptr;   // for more buttons after the texts
    QPushButton* start = nullptr;    // cmd_Start
    QPushButton* stop = nullptr;     // cmd_Stop
    QLabel* status = nullptr;        // lbl_Status
    ElidedLabel* message = nullptr;  // lbl_Message
};

RunRow BuildRunRow(QWidget* parent, const QString& statusDescription, const QString& messageDescription);

// Start enabled while stopped, Stop while running; the focus goes from the one to the other.
void ShowRunning(const RunRow& row, bool running);

}  // namespace quelt
