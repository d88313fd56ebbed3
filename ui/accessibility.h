#pragma once
// What assistive tools (screen readers) learn about the window's controls, with nothing on screen
// changed: every label that names a control is its buddy, the two text boxes that no label names
// have a name of their own, and each label the logic fills says what it shows.

#include <QHash>
#include <QString>

class QWidget;

namespace quelt {

void DescribeForAssistiveTools(const QHash<QString, QWidget*>& controls);

}  // namespace quelt
