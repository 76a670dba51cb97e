#pragma once

// File panels open in the folder where the user last chose a file (kept
// across launches), else in Documents, else in the home folder, never in
// the folder the application happened to be started from.

class QFileDialog;
class QString;

namespace ui {

// Points the dialog at the remembered folder and remembers where the user
// chooses. Call before selectFile() with a bare suggested name.
void openInRememberedFolder(QFileDialog *dialog);

// The folder a panel opens in now.
QString rememberedFolder();

} // namespace ui
