#pragma once

// New reference images for a shot: chosen or dropped files, or what the
// clipboard holds (image files copied in a file manager, or image data).
//
// Each image is prepared (a GIF of at most 10 MiB or a JPEG of at most
// 1600 px), uploaded under "<project>/<shot>/<uuid>.<ext>" and written to the
// local image cache; the new paths are added to the shot's list (at most 9
// images) in one committed edit. Adds to one shot run one after another, so
// none overwrites another's result, and the list is re-read at the end, so
// an image the user removed meanwhile stays removed.
//
// An image whose upload fails is not lost: its prepared bytes are kept in the
// application's own folder and its local path is recorded; the shot's push
// uploads it later (this also means a file chosen outside the application's
// folders keeps resolving after a restart). The outcome says how many images
// were uploaded, kept for later, or could not be added.
//
// Clipboard formats read on Linux: file lists as "text/uri-list" and
// "x-special/gnome-copied-files" (GNOME Files, Nemo, Caja), then image data
// as "image/gif" (keeps an animation), "image/png", "image/tiff", or any
// image the clipboard can give.
//
// Main thread only.

#include "media/ReferenceImagePreparation.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <coroutine>
#include <optional>

#include <qcoro/qcorotask.h>

class QMimeData;
namespace model { class Shot; }
namespace store { class Store; }

namespace shots::editing {

class ShotUndo;

// unreadable: every file offered failed to decode as an image (nothing was sent).
// shotGone: the shot was deleted before the images went in (nothing to tell:
// the shot is no longer there).
enum class ReferenceImageAddOutcome { added, nothingToPaste, limitReached, uploadFailed, unreadable, shotGone };

struct ReferenceImageAddResult
{
    int chosen = 0;     // files given
    int uploaded = 0;   // stored on the backend
    int keptLocally = 0; // kept for a later upload
    int failed = 0;     // unreadable, not an image, or not storable
    int unreadable = 0; // of those failed: the file did not decode as an image
    int ignored = 0;    // beyond the limit of 9
    int added() const { return uploaded + keptLocally; }
};

struct ReferenceImagePasteResult
{
    ReferenceImageAddOutcome outcome = ReferenceImageAddOutcome::nothingToPaste;
    ReferenceImageAddResult counts;
    // The text to show, localised; none when all went well.
    std::optional<QString> message() const;
};

// The text of an outcome (none for added).
std::optional<QString> referenceImageAddMessage(ReferenceImageAddOutcome outcome);

// What a clipboard (or a drop) offers.
struct ClipboardImages
{
    QStringList files;                 // local image files, in order
    std::optional<QByteArray> imageData; // when there are no files
};
ClipboardImages readClipboardImages(const QMimeData *mime);
// The local files of a drop or clipboard (both file-list formats), image files only.
QStringList imageFilesOf(const QMimeData *mime);

class ReferenceImageAdding : public QObject
{
    Q_OBJECT
public:
    static constexpr int limit = 9;

    static ReferenceImageAdding &instance();
    // Null: the shared ShotUndo (and through it the shared ShotSync).
    explicit ReferenceImageAdding(ShotUndo *undo = nullptr, QObject *parent = nullptr);

    QCoro::Task<ReferenceImageAddResult> addReferenceImages(QStringList files, model::Shot *shot,
                                                            store::Store *context,
                                                            media::ProgressCallback progress = {});
    // From the application clipboard unless a mime object is given.
    QCoro::Task<ReferenceImagePasteResult> pasteReferenceImages(model::Shot *shot, store::Store *context,
                                                                media::ProgressCallback progress = {},
                                                                const QMimeData *mime = nullptr);

    // The folder where images waiting for their upload are kept.
    static QString pendingFolder();

private:
    struct Stored
    {
        QString path;
        bool uploaded = false;
    };
    QCoro::Task<std::optional<Stored>> store(media::UploadTriple triple, QString projectKey, QString shotKey);
    QCoro::Task<> lock(QUuid shot);
    void unlock(const QUuid &shot);
    // Appends the new paths up to the limit and commits; returns how many
    // went in (the user may have added images meanwhile).
    int finish(model::Shot *shot, store::Store *context, const QStringList &newPaths);
    // Images stored for an add that the shot did not take (it was deleted,
    // or filled up meanwhile): nothing names them, so their files go (the
    // kept copy; or the cached copy and the stored object).
    void discard(const QList<Stored> &images);
    ShotUndo &undo() const;

    QPointer<ShotUndo> m_undo;
    struct Waiters
    {
        QList<std::coroutine_handle<>> queue;
    };
    QHash<QUuid, Waiters> m_locks;
};

} // namespace shots::editing
