#pragma once

// The open panel for new reference images: one file dialog for the life of
// the process, shown without blocking; several image files may be chosen.
// While it is on screen another call does nothing. The chosen files may be
// read for the rest of the run (they lie outside the application's folders).

#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace shots::editing {

// Calls `completion` with the chosen files (never with an empty list; not at
// all when cancelled).
void chooseReferenceImageFiles(QWidget *parent, std::function<void(const QStringList &)> completion);
// Makes the dialog ahead of its first use, without showing it (the window
// does it a few seconds after start, so the first choice opens at once).
void warmUpReferenceImageChooser(QWidget *parent);
// The dialog (null before the first use), for tests.
QFileDialog *referenceImageDialog();

} // namespace shots::editing
