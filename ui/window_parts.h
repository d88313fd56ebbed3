#pragma once
// Small pieces the scale window and the reader window build their controls with.

#include <QFile>
#include <QLabel>
#include <QString>
#include <string>
#include <string_view>

namespace quelt {

// A text of the line's bytes: one byte one character.
inline QString Latin1Text(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Messages may name a file: the file system's bytes.
inline QString MessageText(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

// A label that names the control beside it, with its access key; a screen reader hears the
// control by the label's name (a combo box would otherwise be heard by its current item).
inline QLabel* Buddy(const QString& caption, QWidget* control, QWidget* parent) {
    auto* label = new QLabel(caption, parent);
    label->setBuddy(control);
    if (control->accessibleName().isEmpty()) {
        control->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    }
    return label;
}

template <class T>
T* Named(T* widget, const char* name, const QString& accessibleName = {}) {
    widget->setObjectName(QLatin1String(name));
    if (!accessibleName.isEmpty()) {
        widget->setAccessibleName(accessibleName);
    }
    return widget;
}

}  // namespace quelt
