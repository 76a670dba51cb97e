#pragma once

// The application's folders are one level below the desktop's standard
// locations (~/.config/Korvana, ~/.local/share/Korvana, ~/.cache/Korvana):
// the application sets no organisation name. Earlier versions set one equal
// to the application name, which doubled the level (~/.config/Korvana/Korvana);
// their files are moved up once at start.

#include <QString>
#include <QStringList>

namespace app {

namespace AppFolders {

// Moves every entry of `folder`/`doubledName` up into `folder` (an entry
// whose name already exists in `folder` stays where it is), then removes the
// doubled folder when it is empty. Returns the names moved.
QStringList moveUpDoubled(const QString &folder, const QString &doubledName);

// Runs moveUpDoubled() for the config, data and cache locations of the
// running application (call after the application name is set, before any
// settings or store are opened).
void moveUpDoubledLocations();

} // namespace AppFolders

} // namespace app
