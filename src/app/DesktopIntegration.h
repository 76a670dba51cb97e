#pragma once

#include <QString>

namespace app {

// Registers the application as the handler of korvana:// links for the
// current user: a desktop entry under $XDG_DATA_HOME/applications that starts
// this executable with the link, and the scheme's default in
// $XDG_CONFIG_HOME/mimeapps.list (an existing choice of the user is kept).
namespace DesktopIntegration {

inline constexpr const char *kDesktopFileName = "korvana.desktop";
inline constexpr const char *kSchemeMimeType = "x-scheme-handler/korvana";

// Text of the desktop entry that starts `executable`.
QString desktopEntry(const QString &executable);

// Writes the entry (only when it differs), its icon files (AppIcon::install)
// and the default handler. Returns
// false when a file could not be written. Never runs an external command.
bool registerUrlScheme(const QString &executable);

} // namespace DesktopIntegration

} // namespace app
