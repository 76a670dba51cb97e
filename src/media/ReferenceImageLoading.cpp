#include "media/ReferenceImageLoading.h"

#include "foundation/Detached.h"
#include "media/GifDecoder.h"
#include "media/ImageFiles.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"

#include <QBuffer>
#include <QImageReader>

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

std::optional<QImage> decodeImageData(const QByteArray &data, std::optional<int> bound)
{
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (stored.isValid()) {
        if (stored.width() > maxImageSide || stored.height() > maxImageSide
            || qint64(stored.width()) * stored.height() > maxImagePixels)
            return std::nullopt;
        if (bound) {
            const QSize target = thumbnailSize(stored, *bound);
            if (target != stored)
                reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (bound)
        image = thumbnailOf(image, *bound); // size unknown before reading
    image.setDevicePixelRatio(1.0);
    // The bitmap in a form that paints without conversion.
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != f)
        image = image.convertToFormat(f);
    return image;
}

std::optional<QImage> decodeReferenceImage(const QString &path, std::optional<int> bound)
{
    const auto data = readReferenceImageBytes(path);
    if (!data)
        return std::nullopt;
    return decodeImageData(*data, bound);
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
    auto image = co_await runDetached(job, TaskPriority::UserInitiated);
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
