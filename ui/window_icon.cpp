#include "ui/window_icon.h"

#include <QPixmap>

namespace quelt {

namespace {
// The same picture is installed beside the .desktop file.
#include "ui/quelt.xpm"
}  // namespace

QIcon WindowIcon() {
    return QIcon(QPixmap(quelt_xpm));
}

}  // namespace quelt
