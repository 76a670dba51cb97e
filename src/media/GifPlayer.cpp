/*
 * Turns GIF bytes into a player that either holds a single scaled frame or keeps the decoder and
 * scales frames on request. openData() makes that choice and fills in the fields before anyone
 * else sees the player; afterwards frame() changes the decoder, the cache and its order list under
 * the lock. Images leaving the decoder share its canvas, so they are scaled or copied before being
 * stored.
 */
#include "media/GifPlayer.h"

#include "media/GifDecoder.h"
#include "media/ImageFiles.h"
#include "model/ReferenceImages.h"

namespace media {

// For a 480 x 360 frame of 691,200 bytes, 16 MiB holds 24, less one for frame 0: 23. A file of 10
// frames needs only 9. The lower bounds of 1 prevent a division by zero and keep room for one
// frame.
int GifPlayer::capacityFor(qint64 frameBytes, int frameCount)
{
    const qint64 bytes = std::max<qint64>(1, frameBytes);
    const qint64 byBytes = frameCacheBytes / bytes - 1;
    const qint64 byFrames = qint64(frameCount) - 1;
    return int(std::max<qint64>(1, std::min(byBytes, byFrames)));
}

std::shared_ptr<GifPlayer> GifPlayer::open(const QString &path, int bound)
{
    auto data = readReferenceImageBytes(path);
    if (!data)
        return nullptr;
    return openData(std::move(*data), bound);
}

qint64 GifPlayer::memoryEstimate(const GifDecoder &decoder, qint64 dataBytes, int bound)
{
    const QSize thumb = thumbnailSize(decoder.canvasSize(), std::max(1, bound));
    // Four bytes per pixel, worked out from the canvas size alone so that nothing has to be
    // decoded first.
    const qint64 frameBytes = 4 * qint64(thumb.width()) * thumb.height();
    const qint64 cached = qint64(capacityFor(frameBytes, decoder.frameCount())) * frameBytes;
    const qint64 cache = decoder.frameCount() > 1 ? std::min(cached, frameCacheBytes + frameBytes) : 0;
    return dataBytes + decoder.peakWorkingBytes() + frameBytes + cache;
}

std::shared_ptr<GifPlayer> GifPlayer::openData(QByteArray data, int bound)
{
    if (!model::isGIFData(data))
        return nullptr;
    // Read before the move below, which hands the bytes to the decoder.
    const qint64 dataBytes = data.size();
    auto decoder = GifDecoder::open(std::move(data));
    if (!decoder)
        return nullptr;
    std::shared_ptr<GifPlayer> p(new GifPlayer());
    p->m_bound = std::max(1, bound);
    p->m_dataBytes = dataBytes;
    p->m_frameCount = decoder->frameCount();
    p->m_delays = decoder->delays();
    p->m_still = p->m_frameCount > 1
                 && (!decoder->withinWorkLimit() || memoryEstimate(*decoder, dataBytes, p->m_bound) > maxMemoryBytes);
    const QImage first = decoder->frame(0);
    if (first.isNull())
        return nullptr;
    // The copy detaches frame 0 from the canvas, even when it already fits the bound and was not
    // scaled.
    p->m_firstFrame = thumbnailOf(first, p->m_bound).copy();
    if (p->m_still || p->m_frameCount == 1) {
        // Frame 0 alone: the file and the canvas go now.
        p->m_frameCount = 1;
        p->m_delays = {p->m_delays.value(0, 0.1)};
        p->m_dataBytes = 0;
        p->m_capacity = 1;
        return p;
    }
    const qint64 frameBytes = qint64(p->m_firstFrame.bytesPerLine()) * p->m_firstFrame.height();
    p->m_capacity = capacityFor(frameBytes, p->m_frameCount);
    p->m_decoder = std::move(decoder);
    return p;
}

// Defined here, where GifDecoder is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
GifPlayer::~GifPlayer() = default;

double GifPlayer::delay(int index) const
{
    if (index < 0 || index >= m_delays.size())
        return 0.1;
    return m_delays.at(index);
}

QImage GifPlayer::frame(int index)
{
    QMutexLocker lock(&m_lock);
    if (index < 0 || index >= m_frameCount)
        return {};
    if (index == 0)
        return m_firstFrame;
    auto it = m_frames.constFind(index);
    if (it != m_frames.constEnd())
        return *it;
    if (!m_decoder)
        return {};
    // Runs under the lock because the decoder is not thread-safe. Going back to an evicted frame
    // makes it start over from frame 0.
    const QImage canvas = m_decoder->frame(index);
    if (canvas.isNull())
        return {};
    QImage thumb = thumbnailOf(canvas, m_bound);
    if (thumb.constBits() == canvas.constBits())
        thumb = canvas.copy(); // own the pixels: the canvas goes on changing
    // The order list and the hash hold the same indices, oldest first in the list, so both must
    // change together. Capacity is at least 1, so the list is not empty here.
    if (m_cacheOrder.size() >= m_capacity) {
        m_frames.remove(m_cacheOrder.takeFirst());
    }
    m_frames.insert(index, thumb);
    m_cacheOrder.append(index);
    return thumb;
}

int GifPlayer::cachedFrames() const
{
    QMutexLocker lock(&m_lock);
    return int(m_frames.size());
}

qint64 GifPlayer::cachedBytes() const
{
    QMutexLocker lock(&m_lock);
    qint64 n = 0;
    for (const QImage &img : m_frames)
        n += img.sizeInBytes();
    return n;
}

qint64 GifPlayer::memoryBytes() const
{
    QMutexLocker lock(&m_lock);
    qint64 n = m_firstFrame.sizeInBytes() + m_dataBytes;
    // Summed here rather than through cachedBytes(), which would lock the same non-recursive mutex
    // again and deadlock.
    for (const QImage &img : m_frames)
        n += img.sizeInBytes();
    if (m_decoder)
        n += m_decoder->workingBytes();
    return n;
}

} // namespace media
