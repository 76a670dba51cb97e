#pragma once

// The application's icon, drawn in code: a dark rounded tile holding a
// clapperboard (striped clapper over a light board with a warm frame mark).
// The window icon, the brand slot of the sign-in screen and the icon files
// installed with the desktop entry all come from here.

#include <QIcon>
#include <QImage>
#include <QList>

namespace app {

namespace AppIcon {

// Sizes the icon is drawn and installed at (pixels, square).
const QList<int> &sizes();
// The icon drawn at `size` × `size` pixels (transparent outside the tile).
QImage image(int size);
// All sizes in one QIcon.
QIcon icon();

// Writes <dataHome>/icons/hicolor/<n>x<n>/apps/korvana.png for every size
// (only files whose content differs). False when a file could not be written.
bool install(const QString &dataHome);

} // namespace AppIcon

} // namespace app
