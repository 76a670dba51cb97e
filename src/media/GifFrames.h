#pragma once

// A GIF decoded all at once for looping playback (the board's cards and the
// shot table's thumbnails), and the one shared cache of such frame sets.
//
// load() decodes the frames as thumbnails of at most `bound` pixels and thins
// long or large GIFs: it keeps every k-th frame, k = max(1, ceil(bytes of the
// first thumbnail x frame count / 12 MiB)), and adds the delays of the
// frames it skips to the frame kept before them, so the playing time stays.
// Skipped frames are composited but never scaled.
//
// A file whose frames together would cost more than
// GifDecoder::maxWorkPixels to decode gives a set of frame 0 alone (a still);
// a file the decoder refuses gives none. The decoding stops, giving none,
// as soon as `cancelled` says so (checked between frames).
//
// One file takes at most `cpuBudgetMs` of processor time (and one frame
// more): a decoding that passes it stops and gives frame 0 alone, as a file
// beyond the work limit does; so does one that, at the pace of its first
// quarter of the budget, would take more than twice the budget for all of
// its work (GifDecoder::workPixels()). Between frames the decoding lets the more
// urgent work queued on its decode pool run first (yieldToUrgentDecoding());
// that work's time is not the file's.
//
// gifFramesCache(): one process-wide cache by key "<path>@<bound>", total
// cost limit 96 MiB; each set costs its bitmaps' bytes.

#include "media/BoundedCache.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace media {

struct GifFrames
{
    static constexpr qint64 thinningBytes = 12'582'912;
    static constexpr qint64 cacheCostLimit = 100'663'296;
    static constexpr double cpuBudgetMs = 1500;

    QList<QImage> images;   // in display order
    QList<double> keyTimes; // start of each image as a fraction of one cycle
    double duration = 0.05; // seconds of one cycle, at least 0.05
    qint64 cost = 0;        // bytes of the images

    // Blocking; run detached. None when the file is missing or unreadable,
    // is no GIF or no frame decodes.
    static std::shared_ptr<const GifFrames> load(const QString &path, int bound,
                                                 const std::function<bool()> &cancelled = {},
                                                 double budgetMs = cpuBudgetMs);
    static std::shared_ptr<const GifFrames> loadData(QByteArray data, int bound,
                                                     const std::function<bool()> &cancelled = {},
                                                     double budgetMs = cpuBudgetMs);

    // The frame step for a first thumbnail of `frameBytes` and `frameCount` frames.
    static int stepFor(qint64 frameBytes, int frameCount);
    // Index of the image on screen at `seconds` into a cycle (wrapped).
    int imageAt(double seconds) const;
    // Seconds into a cycle at which the image after `index` starts (duration for the last).
    double endOf(int index) const;
};

using GifFramesCache = BoundedCache<std::shared_ptr<const GifFrames>>;
GifFramesCache &gifFramesCache();

// "<path>@<bound>"
QString gifFramesKey(const QString &path, int bound);

} // namespace media
