#include "media/ReferenceImageLoading.h"

#include "media/DecodePool.h"
#include "media/GifDecoder.h"
#include "media/ImageFiles.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

#if __has_include("cloudsync/ShotSync.h")
#include "cloudsync/ShotSync.h"
#define KORVANA_HAVE_SHOTSYNC 1
#endif

using namespace foundation;

namespace media {

ImageCache &refImageCache()
{
    static ImageCache cache(refImageCacheCount, refImageCacheBytes);
    return cache;
}

QString referenceImageCacheKey(const QString &path, std::optional<int> bound)
{
    return bound ? path + u'@' + QString::number(*bound) : path;
}

bool isGIFPath(const QString &path)
{
    return path.toLower().endsWith(QLatin1String(".gif"));
}

namespace {

// A read-only buffer that fails every read once the work is cancelled, so
// that an image reader stops at its next read.
class CancellableBuffer : public QBuffer
{
public:
    explicit CancellableBuffer(const std::function<bool()> &cancelled)
        : m_cancelled(cancelled)
    {
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_cancelled && m_cancelled())
            return -1;
        return QBuffer::readData(data, maxSize);
    }

private:
    const std::function<bool()> &m_cancelled;
};

std::optional<QImage> decodeGifStill(const QByteArray &data, std::optional<int> bound)
{
    auto decoder = GifDecoder::open(data);
    if (!decoder)
        return std::nullopt;
    QImage image = decoder->frame(0);
    if (image.isNull())
        return std::nullopt;
    if (bound)
        image = thumbnailOf(image, *bound);
    decoder.reset(); // the image keeps its own pixels
    return image;
}

} // namespace

QSize fullDecodeSize(const QSize &stored)
{
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limitBytes <= 0 || stored.isEmpty())
        return stored;
    // Four bytes a pixel: what fits, a little below the limit, is decoded
    // as it is. Otherwise leave room for a reader that decodes at up to
    // twice the target on each side and scales from there (JPEG reduces by
    // powers of two): a quarter of the limit.
    const qint64 pixels = qint64(stored.width()) * stored.height();
    if (pixels <= limitBytes / 4 * 15 / 16)
        return stored;
    const qint64 maxPixels = limitBytes / 16 * 15 / 16;
    const double scale = std::sqrt(double(maxPixels) / double(pixels));
    return QSize(std::max(1, int(stored.width() * scale)), std::max(1, int(stored.height() * scale)));
}

std::optional<QImage> decodeImageData(const QByteArray &data, std::optional<int> bound,
                                      const std::function<bool()> &cancelled)
{
    if (data.isEmpty() || (cancelled && cancelled()))
        return std::nullopt;
    std::optional<QImage> decoded;
    if (model::isGIFData(data)) {
        decoded = decodeGifStill(data, bound);
    } else {
        CancellableBuffer buffer(cancelled);
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        if (stored.isValid()) {
            if (stored.width() > maxImageSide || stored.height() > maxImageSide
                || qint64(stored.width()) * stored.height() > maxImagePixels)
                return std::nullopt;
            const QSize target = bound ? thumbnailSize(stored, *bound) : fullDecodeSize(stored);
            if (target != stored)
                reader.setScaledSize(target);
        }
        QImage image = reader.read();
        if (!image.isNull())
            decoded = std::move(image);
    }
    if (!decoded || decoded->isNull() || (cancelled && cancelled()))
        return std::nullopt;
    QImage image = std::move(*decoded);
    if (bound)
        image = thumbnailOf(image, *bound); // size unknown before reading
    image.setDevicePixelRatio(1.0);
    // The bitmap in a form that paints without conversion.
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != f)
        image = image.convertToFormat(f);
    return image;
}

std::optional<QImage> decodeReferenceImage(const QString &path, std::optional<int> bound,
                                           const std::function<bool()> &cancelled)
{
    if (cancelled && cancelled())
        return std::nullopt;
    const auto data = readReferenceImageBytes(path);
    if (!data)
        return std::nullopt;
    return decodeImageData(*data, bound, cancelled);
}

QCoro::Task<> prepareStorageKey(QString path)
{
    if (!model::referenceImages::isStorageKey(path))
        co_return;
#ifdef KORVANA_HAVE_SHOTSYNC
    try {
        co_await cloudsync::ShotSync::instance().cacheReferenceImage(path);
    } catch (...) {
        // The caller looks for the local file afterwards.
    }
#endif
    co_return;
}

QCoro::Task<std::optional<QImage>> loadReferenceImage(std::optional<QString> path)
{
    if (!path || path->isEmpty())
        co_return std::nullopt;
    const QString key = referenceImageCacheKey(*path, std::nullopt);
    if (auto hit = refImageCache().object(key))
        co_return hit;
    co_await prepareStorageKey(*path);
    const QString p = *path;
    const auto job = [p] { return decodeReferenceImage(p, std::nullopt); };
    auto image = co_await runDecoding(job, TaskPriority::UserInitiated);
    if (image)
        refImageCache().setObject(key, *image, image->sizeInBytes());
    co_return image;
}

std::optional<QString> coverImagePath(const model::Project &project)
{
    for (const model::Shot *shot : project.orderedShots()) {
        if (!shot->refImagePaths().isEmpty() || shot->refImagePath().has_value())
            return shot->coverImagePath();
    }
    return std::nullopt;
}

} // namespace media
