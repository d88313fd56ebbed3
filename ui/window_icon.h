#pragma once
// The window's own icon: the hicolor PNGs, 16 by 16 (in 16 colours) up to 256 by 256.

#include <QIcon>

namespace quelt {

QIcon WindowIcon();

}  // namespace quelt
