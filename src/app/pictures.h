#pragma once
// The pictures of the window, drawn in code.
#include <QIcon>
#include <QPixmap>

namespace sismed::app {

inline constexpr int kButtonPictureWidth = 46;
inline constexpr int kButtonPictureHeight = 32;

// "F2: Exportar": a diskette in front of a disc.
QPixmap exportPicture();
// "Esc: Cancelar": a red cross.
QPixmap cancelPicture();
// The program's icon: a report sheet with a green medical cross.
QIcon programIcon();

} // namespace sismed::app
