#include "ui/scale_display.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "scale/units.h"

namespace quelt {

namespace {

struct Annunciator {
    const char* name;
    const char* caption;
    const char* description;
};

constexpr std::array<Annunciator, ScaleDisplay::kAnnunciators> kAnnunciatorDesign{{
    {"ann_Stable", "Stable", "Lit while the weight is stable"},
    {"ann_Motion", "Motion", "Lit while the weight moves"},
    {"ann_CentreOfZero",
     "\u2192"
     "0"
     "\u2190",
     "Lit at the centre of zero"},
    {"ann_Gross", "Gross", "Lit while the display shows the gross weight"},
    {"ann_Net", "Net", "Lit while a tare is held and the display shows the net weight"},
    {"ann_Over", "Over", "Lit over capacity"},
    {"ann_Under", "Under", "Lit under zero"},
}};

// The digits take the largest type of the window: three times the window's own size.
constexpr int kDigitsScale = 3;

}  // namespace

QString DisplayText(const scale::Reading& reading) {
    const std::string value = scale::FormatCounts(reading.displayed(), reading.decimals);
    const std::string_view unit = scale::UnitName(reading.unit);
    return QString::fromLatin1(value.data(), qsizetype(value.size())) + QLatin1Char(' ') +
           QString::fromLatin1(unit.data(), qsizetype(unit.size()));
}

ScaleDisplay::ScaleDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScaleDisplay"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    digits_ = new QLabel(this);
    digits_->setObjectName(QStringLiteral("lbl_Display"));
    digits_->setTextFormat(Qt::PlainText);
    digits_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The field of an indicator's display: the palette's base and text, never colours of its own.
    digits_->setAutoFillBackground(true);
    digits_->setBackgroundRole(QPalette::Base);
    digits_->setForegroundRole(QPalette::Text);
    digits_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    QFont digitsFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digitsFont.setPointSizeF(font().pointSizeF() * kDigitsScale);
    digitsFont.setBold(true);
    digits_->setFont(digitsFont);
    digits_->setMargin(digits_->fontMetrics().height() / 6);
    digits_->setAccessibleName(QStringLiteral("Display"));
    digits_->setAccessibleDescription(QStringLiteral("The weight as the indicator shows it"));
    column->addWidget(digits_);

    auto* row = new QHBoxLayout;
    for (std::size_t i = 0; i < kAnnunciators; ++i) {
        const Annunciator& a = kAnnunciatorDesign[i];
        auto* label = new QLabel(QString::fromUtf8(a.caption), this);
        label->setObjectName(QLatin1String(a.name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAccessibleDescription(QLatin1String(a.description));
        label->setEnabled(false);
        annunciators_[i] = label;
        row->addWidget(label);
    }
    column->addLayout(row);
}

void ScaleDisplay::show(const scale::Reading& r) {
    light(DisplayText(r),
          {!r.motion, r.motion, r.centreOfZero, !r.netMode, r.netMode, r.overCapacity, r.underZero});
}

void ScaleDisplay::show(const FrameReading& r) {
    QString text = QString::fromLatin1(r.text.data(), qsizetype(r.text.size()));
    if (!r.unit.empty()) {
        text += QLatin1Char(' ') + QString::fromLatin1(r.unit.data(), qsizetype(r.unit.size()));
    }
    light(text, {r.stable == true, r.stable == false, r.zero == true, r.basis == Basis::kGross,
                 r.basis == Basis::kNet, r.over == true, r.under == true});
}

void ScaleDisplay::light(const QString& text, const std::array<bool, kAnnunciators>& lit) {
    if (digits_->text() != text) {
        digits_->setText(text);
    }
    for (std::size_t i = 0; i < kAnnunciators; ++i) {
        QLabel* label = annunciators_[i];
        if (label->isEnabled() == lit[i]) {
            continue;
        }
        label->setEnabled(lit[i]);
        QFont f = label->font();
        f.setBold(lit[i]);
        label->setFont(f);
    }
}

QString ScaleDisplay::text() const {
    return digits_->text();
}

}  // namespace quelt
