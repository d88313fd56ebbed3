#include "ui/window_icon.h"

#include <QDirIterator>

namespace quelt {

// The PNGs are compiled in as resources; the same files are installed into the icon theme.
QIcon WindowIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/quelt/icons/hicolor"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (sizes.hasNext()) {
        icon.addFile(sizes.next() + QStringLiteral("/apps/quelt.png"));
    }
    return icon;
}

}  // namespace quelt
