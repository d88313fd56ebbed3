#include "ui/traffic_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/traffic_model.h"

namespace quelt {

namespace {

// A note may name a file: the file system's bytes; the rest is the line's bytes, one a character.
QString LineText(const TrafficEntry& entry, bool hexadecimal) {
    const std::string text = TrafficLine(entry, hexadecimal);
    if (entry.source == TrafficSource::kNote) {
        return QFile::decodeName(QByteArray::fromStdString(text));
    }
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

TrafficPanel::TrafficPanel(ScaleTraffic& traffic, QWidget* parent)
    : QGroupBox(QStringLiteral("Traffic"), parent), traffic_(traffic) {
    auto* column = new QVBoxLayout(this);
    model_ = new TrafficModel(traffic_, this);
    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("lst_Traffic"));
    view_->setAccessibleName(QStringLiteral("Traffic"));
    view_->setAccessibleDescription(
        QStringLiteral("Every command of the host and every reply and frame of the scale, with its time"));
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setTabKeyNavigation(false);  // Tab goes on to the next control, not to the next cell
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->verticalHeader()->setVisible(false);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 4);
    view_->horizontalHeader()->setStretchLastSection(true);
    const int digit = view_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    view_->setColumnWidth(0, digit * 10);
    view_->setColumnWidth(1, digit * 9);
    // A dozen rows at least; the window gives it what it can spare besides.
    view_->setMinimumHeight(view_->verticalHeader()->defaultSectionSize() * 12);
    view_->setMinimumWidth(digit * 64);
    column->addWidget(view_, 1);

    auto* row = new QHBoxLayout;
    hexadecimal_ = new QCheckBox(QStringLiteral("He&xadecimal"), this);
    hexadecimal_->setObjectName(QStringLiteral("chk_Hex"));
    everyFrame_ = new QCheckBox(QStringLiteral("S&how every frame"), this);
    everyFrame_->setObjectName(QStringLiteral("chk_EveryFrame"));
    everyFrame_->setToolTip(
        QStringLiteral("Frames sent at the rate one a row; otherwise a run of them is one row"));
    auto* copy = new QPushButton(QStringLiteral("Copy"), this);
    copy->setObjectName(QStringLiteral("cmd_Copy"));
    copy->setAccessibleName(QStringLiteral("Copy the traffic"));
    auto* save = new QPushButton(QStringLiteral("Save\u2026"), this);
    save->setObjectName(QStringLiteral("cmd_Save"));
    save->setAccessibleName(QStringLiteral("Save the traffic"));
    copy->setAutoDefault(false);
    save->setAutoDefault(false);
    row->addWidget(hexadecimal_);
    row->addWidget(everyFrame_);
    row->addStretch(1);
    row->addWidget(copy);
    row->addWidget(save);
    column->addLayout(row);
    connect(hexadecimal_, &QCheckBox::toggled, this, [this](bool on) { model_->setHexadecimal(on); });
    connect(everyFrame_, &QCheckBox::toggled, this, [this](bool on) { traffic_.setEveryFrame(on); });
    connect(copy, &QPushButton::clicked, this, &TrafficPanel::copy);
    connect(save, &QPushButton::clicked, this, &TrafficPanel::askWhereToSave);
}

void TrafficPanel::sync() {
    QScrollBar* bar = view_->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    model_->sync();
    if (atEnd) {
        view_->scrollToBottom();
    }
}

QStringList TrafficPanel::lines(bool selectedOnly) const {
    model_->sync();  // the rows are the entries from here on
    const auto& entries = traffic_.entries();
    const bool hex = model_->hexadecimal();
    QStringList out;
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    if (selectedOnly && !selected.isEmpty()) {
        QList<int> rows;
        for (const QModelIndex& index : selected) {
            rows << index.row();
        }
        std::sort(rows.begin(), rows.end());
        for (const int row : rows) {
            if (std::size_t(row) < entries.size()) {
                out << LineText(entries[std::size_t(row)], hex);
            }
        }
        return out;
    }
    for (const TrafficEntry& entry : entries) {
        out << LineText(entry, hex);
    }
    return out;
}

void TrafficPanel::copy() const {
    QApplication::clipboard()->setText(lines(true).join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TrafficPanel::askWhereToSave() {
    auto* dialog = new QFileDialog(this, QStringLiteral("Save the Traffic"));
    dialog->setObjectName(QStringLiteral("TrafficDialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->selectFile(QStringLiteral("traffic.txt"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        const QString message = save(path);
        if (onSaved) {
            onSaved(message);
        }
    });
    dialog->open();
}

QString TrafficPanel::save(const QString& path) const {
    QFile file(path);
    const QByteArray text = (lines(false).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() ||
        !file.flush()) {
        return QStringLiteral("Cannot save the traffic to %1: %2").arg(path, file.errorString());
    }
    return QStringLiteral("The traffic is saved in %1").arg(path);
}

}  // namespace quelt
