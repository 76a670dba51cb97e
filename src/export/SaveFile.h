#pragma once

// The last step of every export: placing the file where the user chose.
//
// Every write is atomic (foundation::AtomicFileWriter): the file is written
// beside its destination under a temporary name of its own (two exports
// never share one) and renamed over the destination only when complete, so
// a failed write leaves an older file there untouched and never reports
// success. A destination that is not a regular file (a folder, a device, a
// socket, a pipe) is refused and left as it is.
//
// Where to save is asked through the process-wide destination chooser (the
// widgets install a non-modal save dialog with one file type and the
// suggested name; tests install their own). It answers on the main thread
// after OK, and never after Cancel.
//
//   chooseExportDestination(name, ExportFileType::pdf, [](const QString &path) { render(path); });
//   saveExportData(bytes, name, ExportFileType::csv, [](const SaveOutcome &o) { if (o.failed()) show(o.error); });

#include "foundation/FileWrite.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace exporting {

// True when `destination` now holds the bytes of `source` (a finished file
// written by its exporter into a private temporary folder). `failure`, when
// given, says why the destination could not be written, if that was it.
bool saveExportedFile(const QString &source, const QString &destination,
                      foundation::FileWriteError *failure = nullptr);

struct WriteResult
{
    bool ok = false;
    QString error; // what failed, in the interface language, when not ok
    foundation::FileWriteError failure; // the failure itself (its message() words it anew)
};
// Writes the bytes to the destination atomically.
WriteResult writeExportData(const QString &destination, const QByteArray &bytes);

enum class ExportFileType { png, pdf, csv };
// The dialog's one filter ("PDF (*.pdf)") and the file's suffix ("pdf").
QString fileTypeFilter(ExportFileType type);
QString fileTypeSuffix(ExportFileType type);

// A suggested file name made safe (foundation::text::safeFileName).
QString suggestedExportName(const QString &name);

// Asks where to save: answer(path) after OK, answer(none) after Cancel.
using DestinationChooser = std::function<void(const QString &suggestedName, ExportFileType type,
                                              std::function<void(std::optional<QString>)> answer)>;
void setDestinationChooser(DestinationChooser chooser);
bool hasDestinationChooser();

// Asks where to save and calls `chosen` with the path after OK (never after
// Cancel). Returns at once.
void chooseExportDestination(const QString &suggestedName, ExportFileType type,
                             std::function<void(const QString &path)> chosen);

struct SaveOutcome
{
    enum Kind { saved, cancelled, failed };
    Kind kind = cancelled;
    QString path;
    QString error;
    foundation::FileWriteError failure; // the failure itself (its message() words it anew)
    bool isFailed() const { return kind == failed; }
};
// Asks where to save, then writes the bytes there (off the main thread) and
// tells `done` (optional) how it went. Returns at once.
void saveExportData(const QByteArray &bytes, const QString &suggestedName, ExportFileType type,
                    std::function<void(const SaveOutcome &)> done = {});

} // namespace exporting
