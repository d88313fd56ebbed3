#include "ui/run_row.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/elided_label.h"
#include "ui/window_parts.h"

namespace quelt {

RunRow BuildRunRow(QWidget* parent, const QString& statusDescription, const QString& messageDescription) {
    RunRow r;
    r.row = new QWidget(parent);
    r.layout = new QHBoxLayout(r.row);
    r.layout->setContentsMargins(0, 0, 0, 0);
    r.start = Named(new QPushButton(QStringLiteral("&Start"), r.row), "cmd_Start");
    r.stop = Named(new QPushButton(QStringLiteral("St&op"), r.row), "cmd_Stop");
    r.start->setAutoDefault(false);
    r.stop->setAutoDefault(false);
    r.status = Named(new QLabel(r.row), "lbl_Status");
    r.status->setTextFormat(Qt::PlainText);
    r.status->setAccessibleDescription(statusDescription);
    r.message = Named(new ElidedLabel(r.row), "lbl_Message");
    r.message->setAccessibleDescription(messageDescription);
    auto* texts = new QVBoxLayout;
    texts->addWidget(r.status);
    texts->addWidget(r.message);
    r.layout->addWidget(r.start);
    r.layout->addWidget(r.stop);
    r.layout->addLayout(texts, 1);
    return r;
}

void ShowRunning(const RunRow& row, bool running) {
    QWidget* focused = QApplication::focusWidget();
    row.start->setEnabled(!running);
    row.stop->setEnabled(running);
    if (focused == row.start && running) {
        row.stop->setFocus(Qt::OtherFocusReason);
    } else if (focused == row.stop && !running) {
        row.start->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace quelt
