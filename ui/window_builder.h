#pragma once
// Builds the widgets of the window from the design tables: the controls of the client area, and
// the menu bar with its actions. Object names are the design names.

#include <QHash>
#include <QString>
#include <vector>

#include "ui/window_design.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quelt {

// Creates every control of kControls inside `client` (placed and sized at `logicalDpi`), sets the
// tab order and returns the widgets by name.
QHash<QString, QWidget*> BuildControls(QWidget* client, double logicalDpi);

struct BuiltMenu {
    QMenu* menu = nullptr;
    std::vector<QAction*> items;  // in the order of the design's items
};

// Adds the menus of `tree` to `bar`, in order.
std::vector<BuiltMenu> BuildMenus(QMenuBar* bar, const std::vector<MenuDesign>& tree);

}  // namespace quelt
