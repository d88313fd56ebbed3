#include "ui/accessibility.h"

#include <QLabel>
#include <array>
#include <string_view>

namespace quelt {

namespace {

struct Buddy {
    std::string_view label, control;
};

// A label's caption is the name of the control beside it.
constexpr std::array<Buddy, 4> kBuddies{{
    {"Label1", "txt_Inc_Amount"},
    {"lbl_Interval", "txt_Time"},
    {"lbl_ASCII", "lbl_ASCII_Stream"},
    {"lbl_Decimal", "lbl_Decimal_Stream"},
}};

struct Description {
    std::string_view control, name, description;  // an empty name: the control's own text names it
};

constexpr std::array<Description, 8> kDescriptions{{
    {"txtFileName", "Log file name", "The file each receive run appends its block to"},
    {"txt_Stream", "Weight", "The weight or Custom text to send, or the stream received"},
    {"lbl_Data_Stream", "", "The stream format"},
    {"lbl_Com", "", "The port"},
    {"lbl_Details", "", "The line settings"},
    {"lbl_Time", "", "The clock"},
    {"lbl_ASCII_Stream", "", "The stream with control characters by name"},
    {"lbl_Decimal_Stream", "", "The code of every character of the stream"},
}};

QString Text(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

void DescribeForAssistiveTools(const QHash<QString, QWidget*>& controls) {
    for (const Buddy& buddy : kBuddies) {
        if (auto* label = qobject_cast<QLabel*>(controls.value(Text(buddy.label)))) {
            label->setBuddy(controls.value(Text(buddy.control)));
        }
    }
    for (const Description& d : kDescriptions) {
        QWidget* widget = controls.value(Text(d.control));
        if (widget == nullptr) {
            continue;
        }
        if (!d.name.empty()) {
            widget->setAccessibleName(Text(d.name));
        }
        widget->setAccessibleDescription(Text(d.description));
    }
}

}  // namespace quelt
