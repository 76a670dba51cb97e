/*
 * Puts an export at the place the user picks. A single process-wide chooser supplies the path
 * through a callback; chooseExportDestination hands that path on, while saveExportData also writes
 * the bytes on a worker thread and reports the outcome. Without an installed chooser the first
 * does nothing and the second reports a cancelled save, so the chooser has to be set before either
 * is called.
 */
#include "export/SaveFile.h"

#include "foundation/Detached.h"
#include "foundation/FileWrite.h"
#include "foundation/Text.h"

#include <QFile>
#include <QFileInfo>

#include <qcoro/qcorotask.h>

namespace exporting {

// Streams the source in 64 KiB pieces, so its size does not matter for memory. failure is filled
// just for errors of the destination; a missing source, an empty destination or a read error
// returns false and leaves it untouched.
bool saveExportedFile(const QString &source, const QString &destination, foundation::FileWriteError *failure)
{
    const auto failed = [failure](const foundation::FileWriteError &why) {
        if (failure)
            *failure = why;
        return false;
    };
    const QFileInfo info(source);
    if (!info.isFile() || destination.isEmpty())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    foundation::AtomicFileWriter out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return failed(out.writeError());
    char buffer[64 * 1024];
    while (true) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            // Copied before the writer is cancelled, so that cancelling cannot change the reason
            // reported.
            const foundation::FileWriteError why = out.writeError();
            out.cancelWriting();
            return failed(why);
        }
    }
    if (!out.commit())
        return failed(out.writeError());
    return true;
}

WriteResult writeExportData(const QString &destination, const QByteArray &bytes)
{
    const foundation::FileWriteError error = foundation::writeFileAtomically(destination, bytes);
    if (error.failed())
        return {false, error.message(), error};
    return {true, {}};
}

QString fileTypeFilter(ExportFileType type)
{
    switch (type) {
    case ExportFileType::png: return QStringLiteral("PNG (*.png)");
    case ExportFileType::pdf: return QStringLiteral("PDF (*.pdf)");
    case ExportFileType::csv: return QStringLiteral("CSV (*.csv)");
    }
    return {};
}

QString fileTypeSuffix(ExportFileType type)
{
    switch (type) {
    case ExportFileType::png: return QStringLiteral("png");
    case ExportFileType::pdf: return QStringLiteral("pdf");
    case ExportFileType::csv: return QStringLiteral("csv");
    }
    return {};
}

QString suggestedExportName(const QString &name)
{
    return foundation::text::safeFileName(name);
}

namespace {

// Function-local, so the slot exists from its first use, whatever the order of static
// initialization.
DestinationChooser &chooserSlot()
{
    static DestinationChooser chooser;
    return chooser;
}

} // namespace

void setDestinationChooser(DestinationChooser chooser)
{
    chooserSlot() = std::move(chooser);
}

bool hasDestinationChooser()
{
    return bool(chooserSlot());
}

void chooseExportDestination(const QString &suggestedName, ExportFileType type,
                             std::function<void(const QString &path)> chosen)
{
    // A copy, so a chooser replaced during the call does not destroy the function being run.
    const DestinationChooser chooser = chooserSlot();
    if (!chooser)
        return;
    chooser(suggestedExportName(suggestedName), type, [chosen = std::move(chosen)](std::optional<QString> path) {
        if (path && !path->isEmpty() && chosen)
            chosen(*path);
    });
}

namespace {

// The parameters are values that live in the coroutine's frame, since saveExportData returns while
// the write may still be running. done is called after the worker's result is back.
QCoro::Task<> writeChosen(QByteArray bytes, QString path, std::function<void(const SaveOutcome &)> done)
{
    const auto job = [bytes, path] { return writeExportData(path, bytes); };
    const WriteResult result = co_await foundation::runDetached(job, foundation::TaskPriority::UserInitiated);
    if (done)
        done(SaveOutcome{result.ok ? SaveOutcome::saved : SaveOutcome::failed, path, result.error, result.failure});
}

} // namespace

void saveExportData(const QByteArray &bytes, const QString &suggestedName, ExportFileType type,
                    std::function<void(const SaveOutcome &)> done)
{
    const DestinationChooser chooser = chooserSlot();
    if (!chooser) {
        if (done)
            done(SaveOutcome{SaveOutcome::cancelled, {}, {}});
        return;
    }
    chooser(suggestedExportName(suggestedName), type, [bytes, done](std::optional<QString> path) {
        if (!path || path->isEmpty()) {
            if (done)
                done(SaveOutcome{SaveOutcome::cancelled, {}, {}});
            return;
        }
        writeChosen(bytes, *path, done);
    });
}

} // namespace exporting
