#pragma once

// Thumbnails and GIF frame sets of the shot table's rows, loaded off the main
// thread. Drawing only asks the caches: on a miss the loader starts one load
// per path (a storage key is downloaded into the local cache first), decodes
// it in a detached task (user-initiated for stills, utility for GIF frames)
// and reports the path, so the rows showing it redraw.
//
// Keys: "<path>@512" for stills in media::refImageCache(), "<path>@440" for
// frame sets in media::gifFramesCache(). The card board loads its covers,
// stills and frame sets, through a loader of its own with a bound of 640
// ("<path>@640").
//
// Decoding runs on the media library's decode pool (media::decodePool()).
// Loads of paths the table no longer shows are cancelled (setWanted() tells
// which paths it shows; sweep() applies it, and runs by itself after new
// loads start): a cancelled load that waits in the pool's queue never
// starts, a running GIF decode stops between frames, a still decode at its
// next read; a cancelled path counts as neither loaded nor failed and loads
// again when a row asks for it.
//
// A load that finds no file (its download failed) or cannot decode a still
// image is tried again later, after a pause that doubles from 2 s up to
// 5 minutes; retryDue() then asks the rows to draw (and so to ask) again. A
// GIF whose file is there but decodes to nothing is not requested again
// while the application runs (failedGifPaths(), at most 1000 paths).

#include "foundation/Async.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace media { struct GifFrames; }

namespace shots::table {

class RowImageLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr int stillPixels = 512;
    static constexpr int gifPixels = 440;
    static constexpr int firstRetryMs = 2000;
    static constexpr int maxRetryMs = 5 * 60 * 1000;
    static constexpr int failedGifLimit = 1000;

    explicit RowImageLoader(QObject *parent = nullptr, int stillBound = stillPixels, int gifBound = gifPixels);
    ~RowImageLoader() override;

    // The key of the table's 512-pixel thumbnails.
    static QString stillKey(const QString &path);
    int stillBound() const { return m_stillBound; }
    // The key of this loader's stills (the path at stillBound()).
    QString stillKeyOf(const QString &path) const;
    // The key of the table's 440-pixel frame sets, and of this loader's (at gifBound()).
    static QString gifKey(const QString &path);
    QString gifKeyOf(const QString &path) const;
    int gifBound() const { return m_gifBound; }

    // The decoded thumbnail (512 pixels for the table), or none (then a load starts unless one
    // runs or the path waits for its retry).
    std::optional<QImage> thumbnail(const std::optional<QString> &path);
    bool isThumbnailCached(const std::optional<QString> &path) const;
    void prefetchThumbnail(const QString &path);
    // Frames of a ".gif" path (any letter case), or none (then a load starts).
    std::shared_ptr<const media::GifFrames> gifFrames(const std::optional<QString> &path);

    // The paths the table shows (any of its visible rows' images); without
    // it every load runs to its end.
    void setWanted(std::function<bool(const QString &)> wanted);
    // Cancels the loads of paths that are not wanted any more.
    void sweep();
    // Loads cancelled so far (tests).
    int cancelledLoads() const { return m_cancelled; }

    bool isLoading(const QString &path) const { return m_loading.contains(path) || m_loadingGif.contains(path); }
    bool isWaitingForRetry(const QString &path) const;
    int pendingLoads() const { return int(m_loading.size() + m_loadingGif.size()); }

    // Process-wide set of GIF paths that decoded to nothing.
    static bool isFailedGif(const QString &path);
    static int failedGifCount();
    static void clearFailedGifs(); // tests

Q_SIGNALS:
    void thumbnailLoaded(const QString &path);
    void gifLoaded(const QString &path);
    // A failed path may be tried again: redraw what shows it.
    void retryDue(const QString &path);

private:
    struct Retry
    {
        int attempts = 0;
        qint64 notBeforeMs = 0;
    };
    void startStill(const QString &path);
    void startGif(const QString &path);
    void failed(const QString &path);
    void succeeded(const QString &path) { m_retries.remove(path); }
    bool waiting(const QString &path) const;

    void scheduleSweep();

    int m_stillBound = stillPixels;
    int m_gifBound = gifPixels;
    QSet<QString> m_loading;
    QSet<QString> m_loadingGif;
    // The token of each load in flight, by path (stills, GIF frame sets).
    QHash<QString, foundation::CancellationToken> m_stillTokens;
    QHash<QString, foundation::CancellationToken> m_gifTokens;
    std::function<bool(const QString &)> m_wanted;
    bool m_sweepScheduled = false;
    int m_cancelled = 0;
    QHash<QString, Retry> m_retries;
};

} // namespace shots::table
