#pragma once

// Opening a link in the desktop's browser. One opener serves the whole
// process: the desktop's (QDesktopServices) unless a test puts in one that
// records the links, or fails like a machine on which no browser starts.
//
//   if (!ui::openLink(url))
//       ... copy the link and say so in the window
//
// A failure is reported, never shown here: the screen that opened the link
// knows where to say it.

#include <QUrl>

#include <functional>

namespace ui {

// Opens the link; false when no browser could be started for it.
bool openLink(const QUrl &url);
// Replaces the opener (null: the desktop's again).
void setLinkOpener(std::function<bool(const QUrl &)> opener);

} // namespace ui
