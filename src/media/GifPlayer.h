#pragma once

// One GIF opened for playback: its frames handed out one at a time, decoded
// on demand at a pixel bound, with a bounded cache of decoded frames.
//
// - open() reads the file of a stored path (through localReferenceImageUrl,
//   so only files the application may read), refuses data that is not a GIF,
//   and decodes frame 0 (kept for the player's life as firstFrame()).
// - frame(i) gives frame i at the bound: frame 0 from firstFrame(), a cached
//   frame, or a newly decoded one, which enters the cache; when the cache
//   holds cacheCapacity() frames the oldest one leaves first (first in,
//   first out; a lookup does not refresh an entry).
// - cacheCapacity() = max(1, min(16 MiB / bytes of one frame - 1,
//   frameCount - 1)): the cached frames besides frame 0 stay under 16 MiB
//   (one frame when a single frame is larger) and never outnumber the
//   other frames.
//
// Limits, held before any frame is decoded: a file the decoder refuses (see
// GifDecoder) gives no player; a file whose frames together would cost more
// than GifDecoder::maxWorkPixels to decode, or whose player would hold more
// than maxMemoryBytes (file bytes, decoder canvas, frame 0 and a full frame
// cache), gives a still player: frame 0 only (frameCount() 1, isStill()),
// decoded once, with nothing else kept.
//
// open() blocks (file read and decode): run it on the decode pool. frame()
// may be called from any thread; one lock serialises the lookups, decode
// included.

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

namespace media {

class GifDecoder;

class GifPlayer
{
public:
    static constexpr qint64 frameCacheBytes = 16'777'216;
    static constexpr qint64 maxMemoryBytes = 64ll * 1024 * 1024;

    static std::shared_ptr<GifPlayer> open(const QString &path, int bound);
    // The same from GIF bytes already in memory.
    static std::shared_ptr<GifPlayer> openData(QByteArray data, int bound);
    ~GifPlayer();

    QImage frame(int index);

    const QImage &firstFrame() const { return m_firstFrame; }
    int frameCount() const { return m_frameCount; }
    const QList<double> &delays() const { return m_delays; }
    // The delay of frame k, 0.1 s for an index without one.
    double delay(int index) const;
    int cacheCapacity() const { return m_capacity; }
    int bound() const { return m_bound; }
    // Shown as a still: the file is beyond the work or memory limits.
    bool isStill() const { return m_still; }

    // Decoded frames held in the cache, and their bytes (besides frame 0).
    int cachedFrames() const;
    qint64 cachedBytes() const;
    // Everything the player holds in memory (frames, decoder canvas, file data).
    qint64 memoryBytes() const;

    // The capacity rule on its own.
    static int capacityFor(qint64 frameBytes, int frameCount);
    // What a playing player would hold at most, known before decoding.
    static qint64 memoryEstimate(const GifDecoder &decoder, qint64 dataBytes, int bound);

private:
    GifPlayer() = default;

    mutable QMutex m_lock;
    std::unique_ptr<GifDecoder> m_decoder;
    qint64 m_dataBytes = 0;
    int m_bound = 1;
    QHash<int, QImage> m_frames;
    QList<int> m_cacheOrder;
    int m_capacity = 1;
    QList<double> m_delays;
    QImage m_firstFrame;
    int m_frameCount = 1;
    bool m_still = false;
};

} // namespace media
