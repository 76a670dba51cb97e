#pragma once

// The tiles every map view shows, shared by the process: offline tiles
// drawn by TileRenderer on worker threads, or, when a tile server is
// configured, its tiles (from the disk cache, else fetched; a tile that
// cannot be had falls back to the offline one). Ready tiles stay in a
// memory cache with a bound. Main thread.
//
//   TileProvider &tiles = TileProvider::shared();
//   const QImage img = tiles.tile(id, style, dpr);     // null: not ready yet
//   connect(&tiles, &TileProvider::tileReady, view, qOverload<>(&QWidget::update));

#include "geo/GeoPoint.h"
#include "geo/MapStyle.h"
#include "geo/OnlineConfig.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

#include <memory>

class QNetworkAccessManager;
class QThreadPool;

namespace geo {

class TileDiskCache;

class TileProvider : public QObject
{
    Q_OBJECT
public:
    static TileProvider &shared();
    explicit TileProvider(QObject *parent = nullptr);
    ~TileProvider() override;

    // The services in use; the shared provider reads the settings when it
    // is made and whenever reloadConfig() runs.
    OnlineConfig config() const { return m_config; }
    void setConfig(const OnlineConfig &config);
    void reloadConfig();
    bool isOnline() const { return m_config.hasTiles(); }
    // The deepest zoom the tiles have detail for (offline: the base map's).
    int detailZoom() const;
    static constexpr int maxZoom = 19;

    // The tile if it is ready; otherwise null, and it is being made
    // (tileReady follows).
    QImage tile(const TileId &tile, const MapStyle &style, qreal devicePixelRatio);
    // The tile if it is ready, asking for nothing.
    QImage peek(const TileId &tile, const MapStyle &style, qreal devicePixelRatio) const;
    // The tile now, made on this thread if needed (previews, documents).
    QImage tileNow(const TileId &tile, const MapStyle &style, qreal devicePixelRatio);

    void setDiskCache(std::unique_ptr<TileDiskCache> cache);
    TileDiskCache *diskCache() const { return m_disk.get(); }
    QNetworkAccessManager *network();
    // Tiles fetched from the server / failed there (tests, benchmarks).
    int fetchedCount() const { return m_fetched; }
    int failedCount() const { return m_failed; }
    void clearMemory();

Q_SIGNALS:
    void tileReady();
    void configChanged();

private:
    struct Request
    {
        TileId tile;
        MapStyle style;
        qreal dpr;
        QString key;
    };
    QString keyOf(const TileId &tile, const MapStyle &style, qreal dpr, bool online) const;
    void renderOffline(const Request &r);
    void fetchOnline(const Request &r);
    void pump();
    void deliver(const QString &key, const QImage &image);

    OnlineConfig m_config;
    QCache<QString, QImage> m_memory;
    QSet<QString> m_pending;
    QList<Request> m_queue; // online requests waiting for a connection
    int m_inFlight = 0;
    QSet<QString> m_failedOnline;
    std::unique_ptr<TileDiskCache> m_disk;
    QNetworkAccessManager *m_network = nullptr;
    QThreadPool *m_pool;
    int m_fetched = 0;
    int m_failed = 0;
};

} // namespace geo
