#include "export/ExportImages.h"

#include "media/DecodePool.h"
#include "media/ImageFiles.h"
#include "media/ReferenceImageLoading.h"
#include "model/ReferenceImages.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

#include <atomic>
#include <cmath>

namespace exporting {

QCoro::Task<> fetchStorageKeys(QStringList paths)
{
    QSet<QString> done;
    for (const QString &path : paths) {
        if (done.contains(path) || !model::referenceImages::isStorageKey(path))
            continue;
        done.insert(path);
        co_await media::prepareStorageKey(path);
    }
}

namespace {

// The size of the picture as shown (the stored size, turned by its
// orientation tag).
QSize orientedSize(QImageReader &reader)
{
    QSize size = reader.size();
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

} // namespace

std::optional<QImage> loadFilledImage(const QString &path, const QSize &pixels)
{
    if (path.isEmpty() || pixels.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = media::readReferenceImageBytes(path);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    // Decode so that the frame's crop keeps at least its own pixels.
    int bound = 4 * std::max(pixels.width(), pixels.height());
    {
        QBuffer buffer;
        buffer.setData(*bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize stored = orientedSize(reader);
        if (stored.isValid() && !stored.isEmpty()) {
            const double s = std::max(double(pixels.width()) / stored.width(), double(pixels.height()) / stored.height());
            bound = int(std::ceil(std::max(stored.width(), stored.height()) * std::min(s, 1.0)));
            bound = std::max(bound, 1);
        }
    }
    std::optional<QImage> decoded = media::decodeImageData(*bytes, bound);
    if (!decoded || decoded->isNull() || decoded->width() <= 0 || decoded->height() <= 0)
        return std::nullopt;
    const QImage &image = *decoded;
    const double scale = std::max(double(pixels.width()) / image.width(), double(pixels.height()) / image.height());
    const double cropW = std::min<double>(image.width(), pixels.width() / scale);
    const double cropH = std::min<double>(image.height(), pixels.height() / scale);
    const QRect crop(int(std::floor((image.width() - cropW) / 2)), int(std::floor((image.height() - cropH) / 2)),
                     std::max(1, int(std::round(cropW))), std::max(1, int(std::round(cropH))));
    QImage out = image.copy(crop);
    if (out.size() != pixels)
        out = out.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage::Format f = out.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (out.format() != f)
        out = out.convertToFormat(f);
    return out;
}

// ---- prefetcher ---------------------------------------------------------------------

struct ImagePrefetcher::State
{
    QList<Job> jobs;
    QList<std::optional<QImage>> results;
    QList<char> done;
    QMutex mutex;
    QWaitCondition ready;
    std::atomic<bool> cancelled{false};
    qsizetype scheduled = 0;
    int window = 4;
};

ImagePrefetcher::ImagePrefetcher(QList<Job> jobs, int window) : d(std::make_shared<State>())
{
    d->jobs = std::move(jobs);
    d->results.resize(d->jobs.size());
    d->done.fill(0, d->jobs.size());
    d->window = window > 0 ? window : std::max(4, 2 * media::decodePoolThreads());
}

ImagePrefetcher::~ImagePrefetcher()
{
    // Queued jobs see the flag and end at once; running ones finish into
    // the shared state, which they keep alive.
    d->cancelled = true;
}

qsizetype ImagePrefetcher::size() const
{
    return d->jobs.size();
}

void ImagePrefetcher::schedule(qsizetype upTo)
{
    upTo = std::min(upTo, d->jobs.size());
    while (d->scheduled < upTo) {
        const qsizetype i = d->scheduled++;
        std::shared_ptr<State> state = d;
        const Job job = d->jobs.at(i);
        if (job.path.isEmpty()) {
            QMutexLocker lock(&state->mutex);
            state->done[i] = 1;
            continue;
        }
        media::decodePool().start([state, job, i] {
            std::optional<QImage> image;
            if (!state->cancelled)
                image = loadFilledImage(job.path, job.pixels);
            QMutexLocker lock(&state->mutex);
            state->results[i] = std::move(image);
            state->done[i] = 1;
            state->ready.wakeAll();
        });
    }
}

std::optional<QImage> ImagePrefetcher::take(qsizetype index)
{
    if (index < 0 || index >= d->jobs.size())
        return std::nullopt;
    schedule(index + 1 + d->window);
    QMutexLocker lock(&d->mutex);
    while (!d->done.at(index))
        d->ready.wait(&d->mutex);
    std::optional<QImage> out = std::move(d->results[index]);
    d->results[index].reset();
    return out;
}

} // namespace exporting
