#pragma once
// The window's own icon: 16 by 16 pixels in the 16-colour palette.

#include <QIcon>

namespace quelt {

QIcon WindowIcon();

}  // namespace quelt
