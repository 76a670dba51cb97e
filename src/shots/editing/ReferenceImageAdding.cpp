/*
 * Turns chosen files or clipboard content into stored images and adds their paths to a shot's
 * list. Both ways in follow one path: take the shot's lock, push its project, prepare the bytes,
 * store them, then let finish() append what still fits and commit. A stored path is either a
 * bucket key or a local file path, and the flag beside it says which. The shot and this object can
 * go away during any wait, so guarded pointers are tested again before either is used. What was
 * stored but not taken goes to discard().
 */
#include "shots/editing/ReferenceImageAdding.h"

#include "backend/client/BackendClient.h"
#include "backend/client/BackendError.h"
#include "cloudsync/ShotSync.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/ImageFiles.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"
#include "shots/editing/ShotUndo.h"
#include "store/Store.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QUrl>

using namespace foundation;
using model::Shot;

namespace shots::editing {

// ---------------------------------------------------------------- texts

std::optional<QString> referenceImageAddMessage(ReferenceImageAddOutcome outcome)
{
    switch (outcome) {
    case ReferenceImageAddOutcome::added:
        return std::nullopt;
    case ReferenceImageAddOutcome::nothingToPaste:
        return L("请先复制一张图片，或在文件管理器中复制图片文件。");
    case ReferenceImageAddOutcome::limitReached:
        return L("每个镜头最多可以添加 9 张参考图。");
    case ReferenceImageAddOutcome::uploadFailed:
        return L("图片没有成功上传，请检查网络后重试。");
    case ReferenceImageAddOutcome::unreadable:
        return L("无法读取这个图片文件，它可能已损坏。");
    case ReferenceImageAddOutcome::shotGone:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> ReferenceImagePasteResult::message() const
{
    if (outcome != ReferenceImageAddOutcome::added)
        return referenceImageAddMessage(outcome);
    // Images beyond the limit are left out of this total. With 3 uploaded, 1 kept and 1 failed the
    // text speaks of 5 images, 4 of them added. A failure is reported ahead of images that still
    // wait for their upload.
    const int total = counts.added() + counts.failed;
    if (counts.failed > 0)
        return Lf("%lld 张图片中已添加 %lld 张，其余的没有成功添加。", qint64(total), qint64(counts.added()));
    if (counts.keptLocally > 0) {
        if (counts.added() <= 1)
            return L("图片已添加，网络恢复后会自动上传。");
        return Lf("%lld 张图片中已上传 %lld 张，其余的会在网络恢复后上传。", qint64(counts.added()),
                  qint64(counts.uploaded));
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- clipboard

namespace {

bool isImageFile(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.isFile())
        return false;
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fi); // content first, then the name
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    // Accepts a type whose own name lies outside "image/" but which descends from an image type.
    for (const QString &parent : type.allAncestors()) {
        if (parent.startsWith(QLatin1String("image/")))
            return true;
    }
    return false;
}

void appendLocal(QStringList &out, const QUrl &url)
{
    if (!url.isLocalFile())
        return;
    const QString path = url.toLocalFile();
    // The same file can appear in both list formats; the first mention sets its place and later
    // ones are dropped.
    if (!path.isEmpty() && !out.contains(path))
        out.append(path);
}

} // namespace

QStringList imageFilesOf(const QMimeData *mime)
{
    QStringList files;
    if (!mime)
        return files;
    for (const QUrl &url : mime->urls()) // text/uri-list
        appendLocal(files, url);
    // GNOME Files and its relatives: "copy" or "cut", then one URL per line.
    const QByteArray gnome = mime->data(QStringLiteral("x-special/gnome-copied-files"));
    if (!gnome.isEmpty()) {
        const QList<QByteArray> lines = gnome.split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (!line.isEmpty())
                appendLocal(files, QUrl::fromEncoded(line));
        }
    }
    QStringList images;
    for (const QString &f : std::as_const(files)) {
        if (isImageFile(f))
            images.append(f);
    }
    return images;
}

ClipboardImages readClipboardImages(const QMimeData *mime)
{
    ClipboardImages out;
    if (!mime)
        return out;
    out.files = imageFilesOf(mime);
    // A list with at least one image file wins, and image data offered beside it is not read. A
    // list without any image file falls through to the data.
    if (!out.files.isEmpty())
        return out;
    // These bytes are passed on undecoded, in this order of preference. GIF has to come first: a
    // source offering both GIF and PNG would otherwise lose its animation.
    for (const char *format : {"image/gif", "image/png", "image/tiff"}) {
        const QByteArray data = mime->data(QString::fromLatin1(format));
        if (!data.isEmpty()) {
            out.imageData = data;
            return out;
        }
    }
    // Last resort for other formats: Qt decodes the image and it is encoded again as PNG. If
    // either step fails, imageData stays unset and the paste finds nothing.
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            QByteArray png;
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            if (image.save(&buf, "PNG"))
                out.imageData = png;
        }
    }
    return out;
}

// ---------------------------------------------------------------- adding

ReferenceImageAdding &ReferenceImageAdding::instance()
{
    // Created on first use and never deleted, so no destructor runs during shutdown.
    static auto *shared = new ReferenceImageAdding();
    return *shared;
}

ReferenceImageAdding::ReferenceImageAdding(ShotUndo *undo, QObject *parent)
    : QObject(parent)
    , m_undo(undo)
{
}

ShotUndo &ReferenceImageAdding::undo() const
{
    // m_undo is a guarded pointer, so the shared instance also steps in when the given one has
    // been destroyed.
    return m_undo ? *m_undo : ShotUndo::instance();
}

QString ReferenceImageAdding::pendingFolder()
{
    return model::referenceImages::pendingUploadsFolder();
}

namespace {

// An answer of the storage that no retry changes: every client error except
// an expired sign-in, a time-out and a request rate limit.
bool isRefusedUpload(const backend::client::BackendError &e)
{
    // For example 403 and 413 count as refused, while 401, 408, 429, 500 and errors that are not
    // HTTP answers leave the image to be kept for a later upload.
    const int status = e.status();
    return e.kind() == backend::client::BackendError::Kind::Http && status >= 400 && status < 500 && status != 401
        && status != 408 && status != 429;
}

// Suspends the awaiting coroutine and puts its handle at the end of the queue. It always suspends,
// because lock() awaits it only when the shot is already taken.
struct LockAwaiter
{
    QList<std::coroutine_handle<>> *queue;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { queue->append(h); }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> ReferenceImageAdding::lock(QUuid shot)
{
    // An entry in m_locks means that the shot is locked, even with an empty queue. The first
    // caller inserts it and goes on at once; later callers line up behind it.
    auto it = m_locks.find(shot);
    if (it == m_locks.end()) {
        m_locks.insert(shot, Waiters{});
        co_return;
    }
    LockAwaiter awaiter{&it->queue}; // named: see foundation/Detached.h
    // The queue pointer is used only while suspending, before other code can change the hash and
    // move its entries. On resumption the caller already owns the lock, since unlock() left the
    // entry in place for it.
    co_await awaiter;
}

void ReferenceImageAdding::unlock(const QUuid &shot)
{
    auto it = m_locks.find(shot);
    if (it == m_locks.end())
        return;
    // The entry goes only when nobody waits. Otherwise it stays while ownership passes on, so an
    // add that starts before the queued resume runs joins the queue instead of overtaking. If A
    // holds the lock and B and C wait, B is resumed and C remains queued.
    if (it->queue.isEmpty()) {
        m_locks.erase(it);
        return;
    }
    const std::coroutine_handle<> next = it->queue.takeFirst();
    // The next add of the shot goes on in a later turn, outside this one's frame.
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<ReferenceImageAdding::Stored>>
ReferenceImageAdding::store(media::UploadTriple triple, QString projectKey, QString shotKey)
{
    QPointer<ReferenceImageAdding> self(this);
    // A fresh UUID for each image means that two images never share a key, even when the same file
    // is added twice. The key has the form "<project>/<shot>/<uuid>.<ext>", and a kept copy uses
    // the same layout below the pending folder.
    const QString name = text::uuidLower(QUuid::createUuid()) + u'.' + triple.extension;
    const QString key = projectKey + u'/' + shotKey + u'/' + name;
    bool uploaded = true;
    bool refused = false;
    try {
        co_await undo().sync().uploadReferenceImage(key, triple.data, triple.contentType);
    } catch (const backend::client::BackendError &e) {
        uploaded = false;
        // Only a backend error can be a refusal. Any other exception is treated as a passing
        // failure, and the image is kept locally.
        refused = isRefusedUpload(e);
    } catch (...) {
        uploaded = false;
    }
    if (!self)
        co_return std::nullopt;
    // Storage said no to this image (no right to add images to the project
    // any more, too large for the bucket): a later push would be refused the
    // same way, so it is not kept for one.
    if (refused)
        co_return std::nullopt;
    if (uploaded) {
        if (const auto cache = model::remoteReferenceImageCacheUrl(key, true))
            media::writeFileAtomically(*cache, triple.data); // best effort
        co_return Stored{key, true};
    }
    // Kept in the application's folder; the shot's push uploads it later.
    const QString local = pendingFolder() + u'/' + projectKey + u'/' + shotKey + u'/' + name;
    // If this write fails too, the image exists nowhere and the caller counts it as failed.
    if (media::writeFileAtomically(local, triple.data))
        co_return Stored{local, false};
    co_return std::nullopt;
}

// Local files are removed before this returns. Objects in the bucket are removed by a coroutine
// that nobody awaits, so its result reaches no one.
void ReferenceImageAdding::discard(const QList<Stored> &images)
{
    QStringList keys;
    QStringList kept;
    for (const Stored &image : images)
        (image.uploaded ? keys : kept).append(image.path);
    model::referenceImages::removePendingUploads(kept);
    model::referenceImages::removeCachedCopies(keys);
    if (keys.isEmpty())
        return;
    // Captures nothing and takes its data as parameters, which are copied into the coroutine
    // frame. Captures would live in the lambda object, which is gone once discard() returns while
    // the removal may still be waiting.
    auto remove = [](QPointer<backend::client::BackendClient> client, QStringList keys) -> QCoro::Task<> {
        try {
            if (client)
                co_await client->storage()->remove(QString::fromLatin1(cloudsync::ShotSync::referenceImageBucket), keys);
        } catch (...) {
            // An object may stay in the bucket.
        }
    };
    remove(QPointer<backend::client::BackendClient>(undo().sync().client()), keys);
}

// Takes paths from the front and stops at the limit, so the ones left out are the tail of
// newPaths, starting at the returned index. With 7 images in the list and 4 new paths it takes 2
// and returns 2. A null or deleted shot takes none, and nothing is committed then.
int ReferenceImageAdding::finish(Shot *shot, store::Store *context, const QStringList &newPaths)
{
    if (newPaths.isEmpty() || !shot || !shot->isLive())
        return 0;
    // The list as it is now: what the user changed meanwhile stays.
    QStringList list = model::ReferenceImageHistory::paths(*shot);
    int taken = 0;
    for (const QString &p : newPaths) {
        if (list.size() >= limit)
            break;
        list.append(p);
        ++taken;
    }
    if (taken == 0)
        return 0;
    shot->setReferenceImagePaths(list);
    undo().commitEdit(shot, context);
    return taken;
}

QCoro::Task<ReferenceImageAddResult> ReferenceImageAdding::addReferenceImages(QStringList files, Shot *shot,
                                                                              store::Store *context,
                                                                              media::ProgressCallback progress)
{
    ReferenceImageAddResult result;
    result.chosen = int(files.size());
    if (!shot || !shot->isLive() || !shot->project()) {
        if (progress)
            progress(std::nullopt);
        co_return result;
    }
    QPointer<ReferenceImageAdding> self(this);
    QPointer<Shot> s(shot);
    QPointer<store::Store> ctx(context);
    // Copied now because the guard below must still release the lock after the shot itself is
    // gone.
    const QUuid shotId = shot->remoteId();
    co_await lock(shotId);
    // Set up only once the lock is held; from here each way out, an exception included, hands the
    // lock to the next add.
    const auto unlocker = qScopeGuard([self, shotId] {
        if (self)
            self->unlock(shotId);
    });
    if (!self)
        co_return result;
    // A project made here goes up before images under it (the storage
    // refuses them until the backend has the project).
    if (s && s->isLive())
        co_await undo().sync().pushProjectFirst(s->project(), ctx);
    if (!self)
        co_return result;
    if (!s || !s->isLive() || !s->project()) {
        if (progress)
            progress(std::nullopt);
        co_return result;
    }
    const QString projectKey = text::uuidLower(s->project()->remoteId());
    const QString shotKey = text::uuidLower(s->remoteId());
    // A running estimate that stops needless uploads. The user can still change the list during
    // the waits, so finish() makes the final decision.
    int count = int(model::ReferenceImageHistory::paths(*s).size());
    QStringList newPaths;
    QList<bool> newUploaded;
    const int n = int(files.size());
    for (int i = 0; i < n; ++i) {
        // Only stored images raise the count, so a failed file leaves its place to the next one.
        // With 7 images present and 4 files that all succeed, the loop stops at i = 2 and ignores
        // 4 - 2 = 2.
        if (count >= limit) {
            result.ignored = n - i;
            break;
        }
        const QString suffix = n >= 2 ? QStringLiteral("（%1/%2）").arg(i + 1).arg(n) : QString();
        if (progress)
            progress(L("正在准备") + suffix + QStringLiteral("…"));
        const auto triple = co_await media::prepareReferenceImageUpload(files.at(i), progress, suffix);
        // Leaves the loop without returning, so that images stored in earlier rounds are still
        // dealt with below.
        if (!self || !s || !s->isLive())
            break;
        if (!triple) {
            ++result.failed;
            ++result.unreadable;
            continue;
        }
        if (progress)
            progress(L("正在上传") + suffix + QStringLiteral("…"));
        const auto stored = co_await store(*triple, projectKey, shotKey);
        if (!self)
            break;
        // The image just stored is not in newPaths yet, so it has to be discarded here. Those from
        // earlier rounds are discarded after the loop, where finish() takes none for a deleted
        // shot.
        if (!s || !s->isLive()) {
            if (stored)
                discard({*stored});
            break;
        }
        if (!stored) {
            ++result.failed;
            continue;
        }
        (stored->uploaded ? result.uploaded : result.keptLocally) += 1;
        // newPaths and newUploaded grow together; the same index must describe the same image in
        // both.
        newPaths.append(stored->path);
        newUploaded.append(stored->uploaded);
        ++count;
    }
    if (self) {
        // Images the shot had no room for at the end (the user added some
        // meanwhile) count as beyond the limit, not as added. A shot deleted
        // meanwhile takes none and has no limit to speak of: nothing counts.
        const bool gone = !s || !s->isLive();
        const int taken = finish(s, ctx, newPaths);
        QList<Stored> untaken;
        // Takes back the counts of images that did not go in. If 3 were uploaded and the list
        // meanwhile grew to 8, finish() takes 1, uploaded drops from 3 to 1 and ignored rises by
        // 2.
        for (int i = taken; i < newPaths.size(); ++i) {
            (newUploaded.at(i) ? result.uploaded : result.keptLocally) -= 1;
            if (!gone)
                ++result.ignored;
            untaken.append(Stored{newPaths.at(i), newUploaded.at(i)});
        }
        self->discard(untaken);
    }
    if (progress)
        progress(std::nullopt);
    co_return result;
}

QCoro::Task<ReferenceImagePasteResult> ReferenceImageAdding::pasteReferenceImages(Shot *shot,
                                                                                  store::Store *context,
                                                                                  media::ProgressCallback progress,
                                                                                  const QMimeData *mime)
{
    ReferenceImagePasteResult result;
    if (!shot || !shot->isLive()) {
        result.outcome = ReferenceImageAddOutcome::shotGone;
        co_return result;
    }
    // An early answer before the clipboard is read. Image data is checked again once the lock is
    // held, as this add may have to queue.
    if (shot->referenceImageCount() >= limit) {
        result.outcome = ReferenceImageAddOutcome::limitReached;
        co_return result;
    }
    const QMimeData *source = mime;
    // A process without a GUI application has no clipboard; source then stays null and the paste
    // reports nothing to paste.
    if (!source && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        source = QGuiApplication::clipboard()->mimeData();
    // Read before the first wait, so neither the clipboard content nor a given mime object has to
    // outlast the upload.
    const ClipboardImages offered = readClipboardImages(source);

    if (!offered.files.isEmpty()) {
        QPointer<Shot> target(shot);
        // No lock is taken on this branch because addReferenceImages() takes it. Holding it here
        // as well would make that call wait for its own caller.
        result.counts = co_await addReferenceImages(offered.files, shot, context, progress);
        // The order of these tests decides the outcome. One success is enough for added, and the
        // message then mentions the failures. Two undecodable files give unreadable, but one
        // undecodable and one refused give uploadFailed.
        if (result.counts.added() == 0 && (!target || !target->isLive()))
            result.outcome = ReferenceImageAddOutcome::shotGone; // not a failure of the images
        else if (result.counts.added() > 0)
            result.outcome = ReferenceImageAddOutcome::added;
        else if (result.counts.ignored > 0)
            result.outcome = ReferenceImageAddOutcome::limitReached;
        else if (result.counts.unreadable > 0 && result.counts.unreadable == result.counts.failed)
            result.outcome = ReferenceImageAddOutcome::unreadable;
        else
            result.outcome = ReferenceImageAddOutcome::uploadFailed;
        co_return result;
    }
    if (!offered.imageData) {
        result.outcome = ReferenceImageAddOutcome::nothingToPaste;
        co_return result;
    }
    result.counts.chosen = 1;
    if (!shot->project()) {
        if (progress)
            progress(std::nullopt);
        result.outcome = ReferenceImageAddOutcome::uploadFailed;
        co_return result;
    }
    QPointer<ReferenceImageAdding> self(this);
    QPointer<Shot> s(shot);
    QPointer<store::Store> ctx(context);
    const QUuid shotId = shot->remoteId();
    const QByteArray data = *offered.imageData;
    co_await lock(shotId);
    const auto unlocker = qScopeGuard([self, shotId] {
        if (self)
            self->unlock(shotId);
    });
    if (!self || !s || !s->isLive() || !s->project()) {
        // A deleted shot ends silently, since shotGone has no text. A shot that lost its project,
        // or the loss of this object, is reported as a failed upload.
        result.outcome = self && (!s || !s->isLive()) ? ReferenceImageAddOutcome::shotGone
                                                      : ReferenceImageAddOutcome::uploadFailed;
        co_return result;
    }
    // Adds that ran before this one may have filled the shot.
    if (s->referenceImageCount() >= limit) {
        result.outcome = ReferenceImageAddOutcome::limitReached;
        co_return result;
    }
    co_await undo().sync().pushProjectFirst(s->project(), ctx); // as for added files
    if (!self || !s || !s->isLive() || !s->project()) {
        result.outcome = self && (!s || !s->isLive()) ? ReferenceImageAddOutcome::shotGone
                                                      : ReferenceImageAddOutcome::uploadFailed;
        co_return result;
    }
    const QString projectKey = text::uuidLower(s->project()->remoteId());
    const QString shotKey = text::uuidLower(s->remoteId());
    if (progress)
        progress(L("正在准备") + QStringLiteral("…"));
    const auto triple = co_await media::preparePastedReferenceImage(data);
    if (!self) {
        result.outcome = ReferenceImageAddOutcome::uploadFailed;
        co_return result;
    }
    if (!s || !s->isLive()) {
        if (progress)
            progress(std::nullopt);
        result.outcome = ReferenceImageAddOutcome::shotGone;
        co_return result;
    }
    if (!triple) {
        if (progress)
            progress(std::nullopt);
        // Data that cannot be prepared is answered like an empty clipboard, with the request to
        // copy an image first.
        result.outcome = ReferenceImageAddOutcome::nothingToPaste;
        co_return result;
    }
    if (progress)
        progress(L("正在上传") + QStringLiteral("…"));
    const auto stored = co_await store(*triple, projectKey, shotKey);
    if (!self) {
        result.outcome = ReferenceImageAddOutcome::uploadFailed;
        co_return result;
    }
    if (progress)
        progress(std::nullopt);
    if (!s || !s->isLive()) {
        if (stored)
            discard({*stored});
        result.outcome = ReferenceImageAddOutcome::shotGone;
        co_return result;
    }
    if (!stored) {
        result.outcome = ReferenceImageAddOutcome::uploadFailed;
        result.counts.failed = 1;
        co_return result;
    }
    // The shot was found live just above with no wait in between, so 0 can only mean that the list
    // is full.
    if (finish(s, ctx, {stored->path}) == 0) {
        // Filled up meanwhile.
        discard({*stored});
        result.counts.ignored = 1;
        result.outcome = ReferenceImageAddOutcome::limitReached;
        co_return result;
    }
    (stored->uploaded ? result.counts.uploaded : result.counts.keptLocally) += 1;
    // Unlike the file loop, this branch counts the image only after the shot took it, so no count
    // has to be taken back.
    result.outcome = ReferenceImageAddOutcome::added;
    co_return result;
}

} // namespace shots::editing

#include "moc_ReferenceImageAdding.cpp"
