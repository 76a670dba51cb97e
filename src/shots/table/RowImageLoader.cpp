/*
 * Loads still thumbnails and GIF frames for table rows: a request answers from the shared caches
 * at once or starts one background load and returns nothing. That load fetches the file, decodes
 * it through runDecoding, stores the result in the cache and emits a signal, upon which the caller
 * can ask again. The loading sets keep a path from being loaded twice, and a token per load lets a
 * sweep or the destructor cancel it. A failed load is held back for a growing pause, while GIFs
 * that are present but do not decode are remembered across loaders and not tried again while
 * listed.
 */
#include "shots/table/RowImageLoader.h"

#include "foundation/Delays.h"
#include "media/DecodePool.h"
#include "media/GifFrames.h"
#include "media/ReferenceImageLoading.h"
#include "model/ReferenceImages.h"

#include <QFileInfo>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <deque>

using foundation::TaskPriority;

namespace shots::table {

namespace {

// Shared by all loaders and guarded by the mutex. The set answers lookups and the deque keeps
// insertion order for eviction, so both must hold the same paths.
struct FailedGifs
{
    QMutex mutex;
    QSet<QString> set;
    std::deque<QString> order;
};

FailedGifs &failedGifs()
{
    static FailedGifs f;
    return f;
}

void rememberFailedGif(const QString &path)
{
    FailedGifs &f = failedGifs();
    QMutexLocker lock(&f.mutex);
    // A second entry in the deque for the same path would later evict it from the set too early.
    if (f.set.contains(path))
        return;
    f.set.insert(path);
    f.order.push_back(path);
    // The oldest path goes first; once evicted, that GIF may be decoded again when asked for.
    while (int(f.order.size()) > RowImageLoader::failedGifLimit) {
        f.set.remove(f.order.front());
        f.order.pop_front();
    }
}

bool hasLocalFile(const QString &path)
{
    return model::localReferenceImageUrl(path).has_value();
}

} // namespace

RowImageLoader::RowImageLoader(QObject *parent, int stillBound, int gifBound)
    : QObject(parent)
    , m_stillBound(stillBound)
    , m_gifBound(gifBound)
{
}

RowImageLoader::~RowImageLoader()
{
    // The table goes away: nothing it asked for is wanted any more.
    for (const foundation::CancellationToken &t : std::as_const(m_stillTokens))
        t.cancel();
    for (const foundation::CancellationToken &t : std::as_const(m_gifTokens))
        t.cancel();
}

QString RowImageLoader::stillKey(const QString &path)
{
    return media::referenceImageCacheKey(path, stillPixels);
}

// Uses this loader's own bound, the one startStill stores under; stillKey() matches it only where
// the bound equals stillPixels.
QString RowImageLoader::stillKeyOf(const QString &path) const
{
    return media::referenceImageCacheKey(path, m_stillBound);
}

QString RowImageLoader::gifKey(const QString &path)
{
    return media::gifFramesKey(path, gifPixels);
}

QString RowImageLoader::gifKeyOf(const QString &path) const
{
    return media::gifFramesKey(path, m_gifBound);
}

bool RowImageLoader::isFailedGif(const QString &path)
{
    FailedGifs &f = failedGifs();
    QMutexLocker lock(&f.mutex);
    return f.set.contains(path);
}

int RowImageLoader::failedGifCount()
{
    FailedGifs &f = failedGifs();
    QMutexLocker lock(&f.mutex);
    return int(f.set.size());
}

void RowImageLoader::clearFailedGifs()
{
    FailedGifs &f = failedGifs();
    QMutexLocker lock(&f.mutex);
    f.set.clear();
    f.order.clear();
}

// The pause is kept per path and not per kind, so a failed still load also holds back the GIF
// frames of that path, and the reverse.
bool RowImageLoader::waiting(const QString &path) const
{
    const auto it = m_retries.constFind(path);
    return it != m_retries.constEnd() && foundation::DelayClock::now() < it->notBeforeMs;
}

bool RowImageLoader::isWaitingForRetry(const QString &path) const
{
    return waiting(path);
}

std::optional<QImage> RowImageLoader::thumbnail(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    if (std::optional<QImage> hit = media::refImageCache().object(stillKeyOf(*path)))
        return hit;
    // The path must enter m_loading before the start, since rows may ask for it on each repaint
    // while the load runs.
    if (!m_loading.contains(*path) && !waiting(*path)) {
        m_loading.insert(*path);
        startStill(*path);
    }
    return std::nullopt;
}

bool RowImageLoader::isThumbnailCached(const std::optional<QString> &path) const
{
    return path && !path->isEmpty() && media::refImageCache().contains(stillKeyOf(*path));
}

void RowImageLoader::prefetchThumbnail(const QString &path)
{
    if (path.isEmpty() || m_loading.contains(path) || waiting(path)
        || media::refImageCache().contains(stillKeyOf(path)))
        return;
    m_loading.insert(path);
    startStill(path);
}

std::shared_ptr<const media::GifFrames> RowImageLoader::gifFrames(const std::optional<QString> &path)
{
    if (!path || !media::isGIFPath(*path))
        return nullptr;
    if (std::optional<std::shared_ptr<const media::GifFrames>> hit = media::gifFramesCache().object(gifKeyOf(*path)))
        return *hit;
    if (!m_loadingGif.contains(*path) && !isFailedGif(*path) && !waiting(*path)) {
        m_loadingGif.insert(*path);
        startGif(*path);
    }
    return nullptr;
}

void RowImageLoader::failed(const QString &path)
{
    Retry &r = m_retries[path];
    r.attempts += 1;
    // The pause doubles with each failure up to maxRetryMs: the third gives a shift of 2, so four
    // times firstRetryMs. Capping the shift at 20 keeps a long run of failures from overflowing.
    const qint64 pause = std::min<qint64>(qint64(firstRetryMs) << std::min(r.attempts - 1, 20), maxRetryMs);
    r.notBeforeMs = foundation::DelayClock::now() + pause;
    QPointer<RowImageLoader> self(this);
    // Precise: a coarse timer may fire before the pause is over, and the
    // rows asking again would then be turned away.
    foundation::callAfter(std::chrono::milliseconds(pause), this, [self, path] {
        // Only announces that the pause is over; the load starts again when someone asks for the
        // path.
        if (self)
            Q_EMIT self->retryDue(path);
    });
}

void RowImageLoader::setWanted(std::function<bool(const QString &)> wanted)
{
    m_wanted = std::move(wanted);
    scheduleSweep();
}

void RowImageLoader::scheduleSweep()
{
    if (!m_wanted || m_sweepScheduled)
        return;
    // Many starts or scrolls in one turn share a single sweep, which runs once the event loop is
    // reached again.
    m_sweepScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_sweepScheduled = false;
        sweep();
    });
}

void RowImageLoader::sweep()
{
    if (!m_wanted)
        return;
    auto drop = [this](QSet<QString> &loading, QHash<QString, foundation::CancellationToken> &tokens) {
        for (auto it = loading.begin(); it != loading.end();) {
            if (m_wanted(*it)) {
                ++it;
                continue;
            }
            if (const auto t = tokens.constFind(*it); t != tokens.constEnd())
                t->cancel();
            // With its entries gone, a path that comes back on screen starts afresh under a new
            // token. The old coroutine still holds the cancelled one and returns before it can
            // touch the new load's entries.
            tokens.remove(*it);
            it = loading.erase(it);
            ++m_cancelled;
        }
    };
    drop(m_loading, m_stillTokens);
    drop(m_loadingGif, m_gifTokens);
}

// The caller has already put the path into m_loading; here it gets its token.
void RowImageLoader::startStill(const QString &path)
{
    const foundation::CancellationToken token;
    m_stillTokens.insert(path, token);
    scheduleSweep();
    // The lambda captures nothing and takes its arguments by value, because the coroutine outlives
    // both this call and the lambda object.
    auto run = [](QPointer<RowImageLoader> self, QString path, foundation::CancellationToken token,
                  int bound) -> QCoro::Task<> {
        co_await media::prepareStorageKey(path);
        if (!self || token.isCancelled())
            co_return;
        const auto job = [path, token, bound] {
            return media::decodeReferenceImage(path, bound, [token] { return token.isCancelled(); });
        };
        std::optional<QImage> image = co_await media::runDecoding(job, TaskPriority::UserInitiated);
        if (!self || token.isCancelled())
            co_return; // the table went away, or the row left the screen: the result is dropped
        self->m_stillTokens.remove(path);
        self->m_loading.remove(path);
        if (!image || image->isNull()) {
            self->failed(path);
            co_return;
        }
        self->succeeded(path);
        // Stored before the signal, so a slot that asks for the thumbnail at once finds it.
        media::refImageCache().setObject(media::referenceImageCacheKey(path, bound), *image, image->sizeInBytes());
        Q_EMIT self->thumbnailLoaded(path);
    };
    run(QPointer<RowImageLoader>(this), path, token, m_stillBound);
}

void RowImageLoader::startGif(const QString &path)
{
    const foundation::CancellationToken token;
    m_gifTokens.insert(path, token);
    scheduleSweep();
    auto run = [](QPointer<RowImageLoader> self, QString path, foundation::CancellationToken token,
                  int bound) -> QCoro::Task<> {
        co_await media::prepareStorageKey(path);
        if (!self || token.isCancelled())
            co_return;
        // The second value tells whether the file was there, which decides between a later retry
        // and the failed list.
        const auto job = [path, token, bound]() -> std::pair<std::shared_ptr<const media::GifFrames>, bool> {
            if (token.isCancelled() || !hasLocalFile(path))
                return {nullptr, false};
            return {media::GifFrames::load(path, bound, [token] { return token.isCancelled(); }), true};
        };
        const std::pair<std::shared_ptr<const media::GifFrames>, bool> result =
            co_await media::runDecoding(job, TaskPriority::Utility);
        const std::shared_ptr<const media::GifFrames> frames = result.first;
        const bool present = result.second;
        // Must come before the result is judged: a cancelled decode can also yield no frames, and
        // a good GIF would then be listed as failed.
        if (!self || token.isCancelled())
            co_return;
        self->m_gifTokens.remove(path);
        self->m_loadingGif.remove(path);
        if (!frames) {
            // A missing file (its download failed) is tried again later; a
            // file that is there but decodes to nothing is not.
            if (present)
                rememberFailedGif(path);
            else
                self->failed(path);
            co_return;
        }
        self->succeeded(path);
        media::gifFramesCache().setObject(media::gifFramesKey(path, bound), frames, frames->cost);
        Q_EMIT self->gifLoaded(path);
    };
    run(QPointer<RowImageLoader>(this), path, token, m_gifBound);
}

} // namespace shots::table

#include "moc_RowImageLoader.cpp"
