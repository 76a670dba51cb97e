// Reference images of the shot sync: the upload of a shot's local images
// before its upsert, single uploads, and the download of storage images into
// the local cache.

#include "cloudsync/ShotSync.h"

#include "backend/SyncStatus.h"
#include "backend/client/BackendClient.h"
#include "cloudsync/SyncSupport.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "store/Store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace backend;
using namespace backend::client;
using namespace foundation;
using model::Shot;
namespace refimg = model::referenceImages;

namespace cloudsync {

namespace {

bool isInsideFolder(const QString &canonicalPath, const QString &folder)
{
    const QString f = QFileInfo(folder).canonicalFilePath();
    return !f.isEmpty() && (canonicalPath == f || canonicalPath.startsWith(f + u'/'));
}

// The file of a local image path that the application stored itself: an
// existing regular file within the size limit inside the application's
// documents folder (but not a downloaded copy of a storage object) or one
// the user chose in this run. None for anything else.
std::optional<QString> uploadableFile(const QString &path)
{
    const auto url = refimg::localReferenceImageUrl(path);
    if (!url)
        return std::nullopt;
    const QString canon = QFileInfo(*url).canonicalFilePath();
    if (canon.isEmpty() || isInsideFolder(canon, refimg::cacheFolder()))
        return std::nullopt;
    return url;
}

std::optional<QByteArray> readImage(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() > refimg::maxFileBytes)
        return std::nullopt;
    QByteArray data = f.read(refimg::maxFileBytes + 1);
    if (data.isEmpty() || data.size() > refimg::maxFileBytes)
        return std::nullopt;
    return data;
}

// Writes the bytes in one step (a reader never sees half a file); failures
// are ignored.
void writeCacheFile(const QString &key, const QByteArray &data)
{
    const auto target = refimg::remoteReferenceImageCacheUrl(key, true);
    if (!target)
        return;
    QSaveFile f(*target);
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size())
        f.commit();
}

} // namespace

ShotSync::ImageFormat ShotSync::imageFormatOf(const QByteArray &head)
{
    auto starts = [&head](const char *magic, qsizetype n, qsizetype at = 0) {
        return head.size() >= at + n && head.mid(at, n) == QByteArray::fromRawData(magic, n);
    };
    if (starts("\xFF\xD8\xFF", 3))
        return {QStringLiteral("image/jpeg"), QStringLiteral("jpg")};
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return {QStringLiteral("image/png"), QStringLiteral("png")};
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return {QStringLiteral("image/gif"), QStringLiteral("gif")};
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return {QStringLiteral("image/webp"), QStringLiteral("webp")};
    if (starts("BM", 2))
        return {QStringLiteral("image/bmp"), QStringLiteral("bmp")};
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return {QStringLiteral("image/tiff"), QStringLiteral("tiff")};
    return {QStringLiteral("application/octet-stream"), QStringLiteral("bin")};
}

QCoro::Task<QStringList> ShotSync::uploadReferenceImages(Shot *shot, QString projectId)
{
    if (!shot || !shot->isLive())
        throw BackendError::cancelled();
    QPointer<Shot> s(shot);
    QPointer<ShotSync> self(this);
    const QStringList start = model::ReferenceImageHistory::paths(*shot);
    const QString shotId = text::uuidText(shot->remoteId());
    const QUuid shotUuid = shot->remoteId();
    QStringList result;
    QStringList missing;
    QList<QPair<QString, QString>> uploaded; // (local path, key) of this call
    // The shot's images kept on this machine for a later upload, and those of
    // them this call sent.
    const QStringList kept = refimg::pendingUploadsOf({shot});
    QStringList keptSent;
    for (const QString &path : start) {
        if (path.isEmpty())
            continue;
        if (!s || !s->isLive())
            throw BackendError::cancelled();
        if (refimg::isStorageKey(path)) {
            result.append(path);
            continue;
        }
        const auto file = uploadableFile(path);
        const auto data = file ? readImage(*file) : std::nullopt;
        if (!data) {
            missing.append(path);
            continue;
        }
        const ImageFormat format = imageFormatOf(data->left(16));
        // The name comes from the shot and the content (a UUID made from
        // both): file names never collide or escape, the key says nothing
        // about the user's folders, and a retry of the same image reuses
        // its key (and is not uploaded twice).
        const QString key = (projectId + u'/' + shotId + u'/'
                             + QUuid::createUuidV5(shotUuid, *data).toString(QUuid::WithoutBraces) + u'.'
                             + format.extension)
                                .toLower();
        if (!m_uploadedKeys.contains(key)) {
            co_await uploadReferenceImage(key, *data, format.contentType);
            if (!self)
                throw BackendError::cancelled();
            m_uploadedKeys.insert(key);
            writeCacheFile(key, *data);
        }
        uploaded.append({path, key});
        if (kept.contains(*file))
            keptSent.append(*file);
        m_keyOfLocalImage.insert(shotId + u'|' + path, key);
        result.append(key);
    }
    if (!s || !s->isLive())
        throw BackendError::cancelled();
    if (const QStringList now = model::ReferenceImageHistory::paths(*s); now != start) {
        // The images changed meanwhile: the next pass uploads the new list.
        // What this pass stored of images the shot no longer has goes, with
        // its cached copy.
        QStringList orphans;
        for (const auto &[local, key] : std::as_const(uploaded)) {
            if (!now.contains(local) && !now.contains(key)) {
                orphans.append(key);
                m_uploadedKeys.remove(key);
                // The image is its local file again (an undo that brings it
                // back uploads it anew), not the key of the removed object.
                m_keyOfLocalImage.remove(shotId + u'|' + local);
            }
        }
        if (!orphans.isEmpty()) {
            refimg::removeCachedCopies(orphans);
            try {
                co_await client()->storage()->remove(QString::fromLatin1(referenceImageBucket), orphans);
            } catch (...) {
                logFailure("ShotSync.uploadReferenceImages", QStringLiteral("could not remove images no longer used"));
            }
        }
        throw WriteInterruption();
    }
    if (s->refImagePaths() != result
        || s->refImagePath() != (result.isEmpty() ? std::nullopt : std::optional<QString>(result.first())))
        s->setReferenceImagePaths(result);
    // Their keys stand in their place now: the kept files go once the store
    // holds the keys (see saveSettled()).
    for (const QString &file : std::as_const(keptSent))
        m_uploadedKeptFiles.insert(file, QPointer<store::Store>(s->store()));
    for (const QString &path : std::as_const(missing)) {
        // Reported once; the shot goes ahead without the image.
        if (m_reportedMissing.contains(shotId + u'|' + path))
            continue;
        m_reportedMissing.insert(shotId + u'|' + path);
        const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
        reportError([number = s->shotNumber(), name] { return Lf("镜头 %@ 的参考图找不到了，已跳过：%@", number, name); },
                    "ShotSync.uploadReferenceImages",
                    QStringLiteral("missing local image ") + name);
    }
    co_return result;
}

QStringList ShotSync::uploadedForm(const QUuid &shot, const QStringList &paths) const
{
    const QString shotId = text::uuidText(shot);
    QStringList out;
    out.reserve(paths.size());
    for (const QString &path : paths)
        out.append(refimg::isStorageKey(path) ? path : m_keyOfLocalImage.value(shotId + u'|' + path, path));
    return out;
}

QCoro::Task<> ShotSync::pushProjectFirst(model::Project *project, store::Store *context)
{
    if (!project || !project->isLive() || !project->needsSync() || !context || !m_projectPusher)
        co_return;
    const ProjectPusher pusher = m_projectPusher; // this sync may go while the push runs
    try {
        co_await pusher(project, context);
    } catch (...) {
        // The project still waits: the upload that follows goes or fails as
        // it would have, and the shot's own push sends the project again.
    }
}

QCoro::Task<> ShotSync::uploadReferenceImage(QString key, QByteArray data, QString contentType)
{
    co_await client()->storage()->upload(QString::fromLatin1(referenceImageBucket), key, data, contentType, true);
}

QCoro::Task<> ShotSync::cacheReferenceImage(QString path)
{
    if (path.startsWith(u'/') || !path.contains(u'/'))
        co_return;
    if (!refimg::isSafeStorageKey(path))
        co_return; // a key that would leave the cache folder is never fetched
    if (refimg::localReferenceImageUrl(path))
        co_return;
    // An object larger than any image read here would be held in memory
    // for nothing (its copy is never shown) and fetched again each time.
    const QByteArray data = co_await client()->storage()->download(QString::fromLatin1(referenceImageBucket), path,
                                                                   refimg::maxFileBytes);
    writeCacheFile(path, data);
}

} // namespace cloudsync
