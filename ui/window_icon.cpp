#include "ui/window_icon.h"

namespace quelt {

// The picture is compiled in as a resource; the same file is installed beside the .desktop entry.
QIcon WindowIcon() {
    return QIcon(QStringLiteral(":/quelt/quelt.xpm"));
}

}  // namespace quelt
