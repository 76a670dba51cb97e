#pragma once

// The save dialog every export asks its place with: non-modal, one file
// type, the suggested name filled in. installExportSaveDialog() makes it the
// process-wide destination chooser (the application calls it once at start).

namespace exporting {

void installExportSaveDialog();

} // namespace exporting
