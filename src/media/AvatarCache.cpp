/*
 * Gets avatar pictures by their storage path and keeps them decoded in memory, as the received
 * bytes on disk, and cut to circles in a second memory cache. Nothing here chains the lookups: a
 * caller has to ask memory, disk and network itself, and a successful disk read or download fills
 * memory. Requests for the same key are joined into one running job, and downloads also wait for
 * one of a limited number of turns. The pool jobs work on copies, while caches, counters and the
 * queue are touched outside them without a lock.
 */
#include "media/AvatarCache.h"

#include "backend/client/BackendClient.h"
#include "foundation/Detached.h"
#include "media/DecodePool.h"
#include "media/GifDecoder.h"
#include "media/ImageFiles.h"
#include "media/Logging.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QPainter>
#include <QStandardPaths>
#include <QTimer>
#include <QtMath>

namespace media {

namespace {

constexpr qsizetype kMaxCachedPathLength = 200;

QString defaultDiskDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/KorvanaAvatars");
}

} // namespace

// Turns a storage path into a flat file name: "team/a.png" becomes "team_a.png". Were "_" let
// through, "a_b/c" and "a/b_c" would both become "a_b_c". nullopt means the picture gets no disk
// file, though it can still be held in memory.
std::optional<QString> avatarCacheFileName(const QString &path)
{
    if (path.isEmpty() || path.size() > kMaxCachedPathLength)
        return std::nullopt;
    for (const QChar c : path) {
        // "_" and "%" could make two paths share a file; "\" and control
        // characters have no place in a storage key.
        if (c == u'_' || c == u'%' || c == u'\\' || c.category() == QChar::Other_Control
            || c.category() == QChar::Other_Format || c == QChar(0x2028) || c == QChar(0x2029))
            return std::nullopt;
    }
    const QStringList segments = path.split(u'/');
    for (const QString &s : segments) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            return std::nullopt;
    }
    return QString(path).replace(u'/', u'_');
}

std::optional<QImage> decodeAvatarBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > AvatarCache::maxFileBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // A picture whose size its header does not tell is not decoded blind.
    if (!stored.isValid() || stored.width() > AvatarCache::maxSide || stored.height() > AvatarCache::maxSide
        || qint64(stored.width()) * stored.height() > AvatarCache::maxPixels)
        return std::nullopt;
    // The reader's size is the stored one, before the orientation is applied, and so is the scaled
    // size; the turned result is bounded once more below.
    const QSize target = thumbnailSize(stored, AvatarCache::imageBound);
    if (target != stored)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    image = thumbnailOf(image, AvatarCache::imageBound);
    image.setDevicePixelRatio(1.0);
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != f)
        image = image.convertToFormat(f);
    return image;
}

QImage circleAvatarImage(const QImage &picture, qreal diameter, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounds up twice so the circle fits: diameter 24.5 at ratio 1.5 gives 25 x 1.5 = 37.5, so 38
    // pixels for a circle 36.75 wide. A diameter of zero or less still yields one transparent
    // pixel.
    const int side = qMax(1, qCeil(qCeil(diameter) * dpr));
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(dpr);
    if (picture.isNull() || diameter <= 0)
        return out;
    // Aspect fill: the shorter side spans the circle. The picture is first
    // brought to that size with a proper filter (a painter scales
    // bilinearly, which aliases when shrinking much).
    const qreal device = diameter * dpr;
    const int fillSide = qMax(1, qCeil(device));
    const QSize fill = picture.size().scaled(fillSide, fillSide, Qt::KeepAspectRatioByExpanding);
    const QImage scaled = fill.width() < picture.width()
                              ? picture.scaled(fill, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              : picture;
    // Continuing with a 100 x 50 picture: it was shrunk to 74 x 37, s is 36.75 / 37 = 0.993, the
    // margin is 0.625, and the brush starts at x = 0.625 + (36.75 - 73.5) / 2 = -17.75, which
    // crops both sides equally. A picture too small to shrink is enlarged here by s.
    const qreal s = qMax(device / scaled.width(), device / scaled.height());
    const qreal offset = (side - device) / 2;
    QTransform t;
    t.translate(offset + (device - scaled.width() * s) / 2, offset + (device - scaled.height() * s) / 2);
    t.scale(s, s);
    QBrush brush(scaled);
    brush.setTransform(t);
    out.setDevicePixelRatio(1.0); // drawn in device pixels
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawEllipse(QRectF(offset, offset, device, device));
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

namespace {

QString circleKey(const QImage &picture, qreal diameter, qreal dpr)
{
    // The cache key belongs to the image data: copies that share it find the same circle, a
    // picture decoded again does not. Numbers keep six significant digits.
    return QString::number(picture.cacheKey()) + u'/' + QString::number(diameter, 'g', 6) + u'@'
           + QString::number(dpr, 'g', 6);
}

} // namespace

AvatarCache &AvatarCache::instance()
{
    static AvatarCache cache;
    return cache;
}

AvatarCache::AvatarCache() : m_memory(0, memoryLimitBytes), m_circles(0, circleLimitBytes)
{
}

std::optional<QImage> AvatarCache::memoryCircle(const QImage &picture, qreal diameter, qreal devicePixelRatio)
{
    if (picture.isNull())
        return std::nullopt;
    return m_circles.object(circleKey(picture, diameter, devicePixelRatio));
}

QCoro::Task<QImage> AvatarCache::circle(QImage picture, qreal diameter, qreal devicePixelRatio)
{
    if (auto hit = memoryCircle(picture, diameter, devicePixelRatio))
        co_return *hit;
    const QString key = circleKey(picture, diameter, devicePixelRatio);
    auto shared = m_circleJobs.join(key, [this, key, picture, diameter, devicePixelRatio] {
        return makeCircle(key, picture, diameter, devicePixelRatio);
    });
    co_return co_await shared;
}

// Parameters are taken by value because they must live in the coroutine's frame past the co_await,
// when the caller's own variables may be gone.
QCoro::Task<QImage> AvatarCache::makeCircle(QString key, QImage picture, qreal diameter, qreal devicePixelRatio)
{
    const auto job = [picture, diameter, devicePixelRatio] {
        return circleAvatarImage(picture, diameter, devicePixelRatio);
    };
    QImage made = co_await runDecoding(job, foundation::TaskPriority::UserInitiated);
    ++m_circlesMade;
    m_circles.setObject(key, made, made.sizeInBytes());
    co_return made;
}

// Asking takes the turn: a free place is counted here at once and the coroutine does not suspend.
// A turn is therefore awaited just once and matched by one endDownloadTurn().
bool AvatarCache::DownloadTurn::await_ready() const
{
    if (cache->m_downloading >= downloadsAtOnce)
        return false;
    ++cache->m_downloading;
    return true;
}

void AvatarCache::DownloadTurn::await_suspend(std::coroutine_handle<> h)
{
    cache->m_waitingDownloads.push_back(h);
}

// Has to follow each turn, on success and failure alike: a missed call would keep the place taken
// for good.
void AvatarCache::endDownloadTurn()
{
    --m_downloading;
    if (m_waitingDownloads.empty())
        return;
    // The next download starts from a zero timer, which fires once per
    // turn of the event loop: the requests of a long queue go out one turn
    // after another (a posted event would chain them all into one pass
    // when downloads fail at once, as offline).
    if (!m_turnTimer) {
        m_turnTimer = new QTimer(QCoreApplication::instance());
        m_turnTimer->setSingleShot(true);
        m_turnTimer->setInterval(0);
        QObject::connect(m_turnTimer, &QTimer::timeout, [this] {
            // A newcomer may have taken the free place between the start of the timer and now; its
            // own endDownloadTurn() then starts the timer again.
            if (m_waitingDownloads.empty() || m_downloading >= downloadsAtOnce)
                return;
            const std::coroutine_handle<> next = m_waitingDownloads.front();
            m_waitingDownloads.pop_front();
            // The place is counted and the timer restarted before the resume, because the resumed
            // coroutine may run straight into endDownloadTurn() and must find both up to date.
            ++m_downloading;
            if (!m_waitingDownloads.empty() && m_downloading < downloadsAtOnce)
                m_turnTimer->start();
            next.resume();
        });
    }
    // Several turns ending before the timer fires start it only once; the callback restarts it
    // while places and waiters remain.
    if (!m_turnTimer->isActive())
        m_turnTimer->start();
}

std::optional<QImage> AvatarCache::memoryImage(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return m_memory.object(path);
}

void AvatarCache::storeInMemory(const QString &path, const QImage &image)
{
    if (path.isEmpty() || image.isNull())
        return;
    m_memory.setObject(path, image, image.sizeInBytes());
}

QString AvatarCache::diskDirectory()
{
    if (m_dir.isEmpty())
        m_dir = defaultDiskDirectory();
    if (!m_dirMade) {
        // Marked before the attempt, so a failed mkpath is not repeated for each picture until the
        // directory is set again.
        m_dirMade = true;
        (void)QDir().mkpath(m_dir);
    }
    return m_dir;
}

void AvatarCache::setDiskDirectory(const QString &dir)
{
    // Pictures already in memory stay. An empty name brings back the default directory at the next
    // use.
    m_dir = dir;
    m_dirMade = false;
}

std::optional<QString> AvatarCache::diskFilePath(const QString &path)
{
    const auto name = avatarCacheFileName(path);
    if (!name)
        return std::nullopt;
    return diskDirectory() + u'/' + *name;
}

bool AvatarCache::writeToDisk(const QString &path, const QByteArray &bytes)
{
    const auto file = diskFilePath(path);
    if (!file || bytes.isEmpty() || bytes.size() > maxFileBytes)
        return false;
    return writeFileAtomically(*file, bytes);
}

bool AvatarCache::storeAhead(const QString &path, const QByteArray &bytes)
{
    // Decodes on the calling thread, without a pool job. True means the bytes were a picture; a
    // path that allows no file name, or a failed write, is only logged.
    const auto image = decodeAvatarBytes(bytes);
    if (!image)
        return false;
    storeInMemory(path, *image);
    if (!writeToDisk(path, bytes))
        qCDebug(lcMedia) << "avatar cache: no file written for" << path;
    return true;
}

backend::client::BackendClient *AvatarCache::client() const
{
    return m_client ? m_client : backend::client::BackendClient::instance();
}

QCoro::Task<std::optional<QImage>> AvatarCache::readFromDisk(QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    // Named: GCC 12 destroys a temporary awaiter of a co_await twice.
    auto shared = m_diskReads.join(path, [this, path] { return readFromDiskNow(path); });
    co_return co_await shared;
}

QCoro::Task<std::optional<QImage>> AvatarCache::readFromDiskNow(QString path)
{
    const auto file = diskFilePath(path);
    if (!file)
        co_return std::nullopt;
    ++m_diskReadsStarted;
    const QString filePath = *file;
    const auto job = [filePath]() -> std::optional<QImage> {
        const auto bytes = readRegularFile(filePath, maxFileBytes);
        if (!bytes)
            return std::nullopt;
        return decodeAvatarBytes(*bytes);
    };
    const auto image = co_await runDecoding(job, foundation::TaskPriority::UserInitiated);
    if (image)
        storeInMemory(path, *image);
    co_return image;
}

// Goes to the network even when memory or disk holds the picture, so a caller wanting the cached
// one asks there first.
QCoro::Task<std::optional<QImage>> AvatarCache::download(QString path)
{
    if (path.isEmpty())
        co_return std::nullopt;
    auto shared = m_downloads.join(path, [this, path] { return downloadNow(path); });
    co_return co_await shared;
}

QCoro::Task<std::optional<QImage>> AvatarCache::downloadNow(QString path)
{
    ++m_downloadsStarted;
    auto turn = downloadTurn(); // named: see readFromDisk
    co_await turn;
    QByteArray bytes;
    bool failed = false;
    try {
        bytes = co_await client()->storage()->download(QString::fromLatin1(bucket), path);
    } catch (...) {
        // Remembered instead of returning here, so that both paths reach endDownloadTurn() below.
        failed = true;
    }
    // Given back before decoding, so slow pictures do not hold up other downloads.
    endDownloadTurn();
    if (failed)
        co_return std::nullopt;
    if (bytes.isEmpty() || bytes.size() > maxFileBytes)
        co_return std::nullopt;
    // Worked out before the job, because it reads members and may create the directory. Without a
    // file name the picture is kept in memory only.
    const std::optional<QString> file = diskFilePath(path);
    const auto job = [bytes, file]() -> std::optional<QImage> {
        auto image = decodeAvatarBytes(bytes);
        // Bytes that are no picture are neither shown nor kept.
        if (image && file && !writeFileAtomically(*file, bytes))
            qCDebug(lcMedia) << "avatar cache: write failed" << *file;
        return image;
    };
    const auto image = co_await runDecoding(job, foundation::TaskPriority::UserInitiated);
    if (image)
        storeInMemory(path, *image);
    co_return image;
}

} // namespace media
