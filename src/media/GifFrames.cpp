#include "media/GifFrames.h"

#include "media/DecodePool.h"
#include "media/GifDecoder.h"
#include "media/ImageFiles.h"
#include "model/ReferenceImages.h"

#include <cmath>

namespace media {

GifFramesCache &gifFramesCache()
{
    static GifFramesCache cache(0, GifFrames::cacheCostLimit);
    return cache;
}

QString gifFramesKey(const QString &path, int bound)
{
    return path + u'@' + QString::number(bound);
}

int GifFrames::stepFor(qint64 frameBytes, int frameCount)
{
    const double total = double(std::max<qint64>(0, frameBytes)) * double(std::max(0, frameCount));
    return std::max(1, int(std::ceil(total / double(thinningBytes))));
}

int GifFrames::imageAt(double seconds) const
{
    if (images.size() <= 1 || duration <= 0)
        return 0;
    double t = std::fmod(seconds, duration);
    if (t < 0)
        t += duration;
    const double fraction = t / duration;
    int found = 0;
    for (int i = 0; i < keyTimes.size(); ++i) {
        if (keyTimes.at(i) <= fraction)
            found = i;
        else
            break;
    }
    return found;
}

double GifFrames::endOf(int index) const
{
    if (index + 1 < keyTimes.size())
        return keyTimes.at(index + 1) * duration;
    return duration;
}

std::shared_ptr<const GifFrames> GifFrames::load(const QString &path, int bound,
                                                 const std::function<bool()> &cancelled, double budgetMs)
{
    if (cancelled && cancelled())
        return nullptr;
    auto data = readReferenceImageBytes(path);
    if (!data)
        return nullptr;
    return loadData(std::move(*data), bound, cancelled, budgetMs);
}

std::shared_ptr<const GifFrames> GifFrames::loadData(QByteArray data, int bound,
                                                     const std::function<bool()> &cancelled, double budgetMs)
{
    const double cpuStart = threadCpuMs();
    double othersMs = 0; // urgent work run on this thread in between
    if (!model::isGIFData(data))
        return nullptr;
    auto decoder = GifDecoder::open(std::move(data));
    if (!decoder)
        return nullptr;
    // Beyond the work limit: frame 0 alone, as a still.
    const int count = decoder->withinWorkLimit() ? decoder->frameCount() : 1;
    const QList<double> delays = decoder->delays();

    auto set = std::make_shared<GifFrames>();
    QList<double> kept;
    int step = 1;
    bool broken = false;
    const QSize canvasSize = decoder->canvasSize();
    const double workTotal = double(decoder->workPixels());
    double workDone = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            othersMs += yieldToUrgentDecoding();
            const double spent = threadCpuMs() - cpuStart - othersMs;
            // Over its processor time, or bound to be far over it at the
            // pace of the work done so far: frame 0 alone, as a still.
            const bool hopeless = spent * 4 > budgetMs && spent * workTotal > 2 * budgetMs * workDone;
            if ((spent > budgetMs || hopeless) && !set->images.isEmpty()) {
                set->images.resize(1);
                set->cost = qint64(set->images.first().bytesPerLine()) * set->images.first().height();
                kept = {delays.at(0)};
                break;
            }
        }
        if (cancelled && cancelled())
            return nullptr;
        // Every frame is composited, one at a time (so that the checks above
        // run between any two); a skipped one is not scaled. Frames after
        // one that cannot be decoded cannot be either: the decoding reads
        // them in order.
        const QImage canvas = broken ? QImage() : decoder->frame(i);
        const QRect rect = decoder->frameInfo(i).rect;
        workDone += double(rect.width()) * rect.height() + double(canvasSize.width()) * canvasSize.height();
        broken = canvas.isNull();
        if (broken || (i > 0 && i % step != 0)) {
            // Its time goes to the frame kept before it.
            if (!kept.isEmpty())
                kept.last() += delays.at(i);
            continue;
        }
        QImage thumb = thumbnailOf(canvas, bound);
        if (thumb.constBits() == canvas.constBits())
            thumb = canvas.copy();
        if (set->images.isEmpty())
            step = stepFor(qint64(thumb.bytesPerLine()) * thumb.height(), count);
        set->cost += qint64(thumb.bytesPerLine()) * thumb.height();
        set->images.append(thumb);
        kept.append(delays.at(i));
    }
    if (set->images.isEmpty())
        return nullptr;
    double total = 0;
    for (double d : kept)
        total += d;
    set->duration = std::max(0.05, total);
    double start = 0;
    for (double d : kept) {
        set->keyTimes.append(start / set->duration);
        start += d;
    }
    return set;
}

} // namespace media
