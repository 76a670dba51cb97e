#include "media/ReferenceImageLoading.h"

#include "media/DecodePool.h"
#include "media/GifDecoder.h"
#include "media/ImageFiles.h"
#include "model/Project.h"
#include "model/ReferenceImages.h"
#include "model/Shot.h"

#include <QBuffer>
#include <QImageIOHandler>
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

// An image reader over bytes in memory that stops once the work is
// cancelled; the image comes out turned as its orientation says.
struct CancellableReader
{
    CancellableReader(const QByteArray &data, const std::function<bool()> &cancelled) : buffer(cancelled)
    {
        countDecode();
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(true);
    }
    CancellableBuffer buffer;
    QImageReader reader;
};

// The bitmap in a form that paints without conversion, at one device pixel
// a pixel.
QImage paintable(QImage image)
{
    image.setDevicePixelRatio(1.0);
    const QImage::Format f = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != f)
        image = image.convertToFormat(f);
    return image;
}

// An image too large to decode at all (checked before decoding).
bool beyondDecodeLimits(const QSize &stored)
{
    return stored.width() > maxImageSide || stored.height() > maxImageSide
        || qint64(stored.width()) * stored.height() > maxImagePixels;
}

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
        CancellableReader cancellable(data, cancelled);
        QImageReader &reader = cancellable.reader;
        const QSize stored = reader.size();
        if (stored.isValid()) {
            if (beyondDecodeLimits(stored))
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
    return paintable(std::move(image));
}

namespace {

// The scale that makes an image of `size` fill `pixels`.
double fillScale(const QSize &size, const QSize &pixels)
{
    return std::max(double(pixels.width()) / size.width(), double(pixels.height()) / size.height());
}

} // namespace

QImage filledImage(const QImage &image, const QSize &pixels)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || pixels.isEmpty())
        return {};
    const double scale = fillScale(image.size(), pixels);
    const double cropW = std::min<double>(image.width(), pixels.width() / scale);
    const double cropH = std::min<double>(image.height(), pixels.height() / scale);
    const QRect crop(int(std::floor((image.width() - cropW) / 2)), int(std::floor((image.height() - cropH) / 2)),
                     std::max(1, int(std::round(cropW))), std::max(1, int(std::round(cropH))));
    QImage out = crop == image.rect() ? image : image.copy(crop);
    if (out.width() * 2 > pixels.width() * 3 || out.height() * 2 > pixels.height() * 3)
        out = out.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return paintable(std::move(out));
}

std::optional<QImage> decodeImageFilling(const QByteArray &data, const QSize &pixels,
                                         const std::function<bool()> &cancelled)
{
    if (data.isEmpty() || pixels.isEmpty() || (cancelled && cancelled()))
        return std::nullopt;
    std::optional<QImage> decoded;
    if (!model::isGIFData(data)) {
        CancellableReader cancellable(data, cancelled);
        QImageReader &reader = cancellable.reader;
        const QSize stored = reader.size();
        if (stored.isValid() && reader.format() == "jpeg") {
            if (stored.isEmpty() || beyondDecodeLimits(stored))
                return std::nullopt;
            // The most the decoder may reduce while the result still fills
            // the pixels (the orientation swaps both or neither side).
            QSize shown = stored;
            if (reader.transformation() & QImageIOHandler::TransformationRotate90)
                shown.transpose();
            int reduce = 8;
            while (reduce > 1 && fillScale(QSize(shown.width() / reduce, shown.height() / reduce), pixels) > 1)
                reduce /= 2;
            // Exactly the reduced size, so that the reader does not scale
            // it again on its own (unreduced: the full decode's rule).
            const QSize target = reduce > 1
                ? QSize(std::max(1, stored.width() / reduce), std::max(1, stored.height() / reduce))
                : fullDecodeSize(stored);
            if (target != stored)
                reader.setScaledSize(target);
            QImage image = reader.read();
            if (!image.isNull())
                decoded = std::move(image);
        }
    }
    if (!decoded) {
        // Other formats (and a JPEG the fast way could not read): about the
        // size the pixels need.
        const int bound = std::max(pixels.width(), pixels.height()) * 2;
        decoded = decodeImageData(data, bound, cancelled);
    }
    if (!decoded || decoded->isNull() || (cancelled && cancelled()))
        return std::nullopt;
    QImage out = filledImage(*decoded, pixels);
    if (out.isNull())
        return std::nullopt;
    return out;
}

std::optional<QImage> cachedImageFilling(const QString &path, const QSize &pixels)
{
    if (path.isEmpty() || pixels.isEmpty())
        return std::nullopt;
    const QString prefix = path + u'@';
    const QList<QImage> held = refImageCache().values([&](const QString &key) {
        if (key == path)
            return true;
        if (!key.startsWith(prefix))
            return false;
        bool digits = false;
        key.mid(prefix.size()).toInt(&digits);
        return digits;
    });
    const QImage *best = nullptr;
    for (const QImage &image : held) {
        if (image.isNull() || fillScale(image.size(), pixels) > 1)
            continue;
        if (!best || qint64(image.width()) * image.height() < qint64(best->width()) * best->height())
            best = &image;
    }
    if (!best)
        return std::nullopt;
    return filledImage(*best, pixels);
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
