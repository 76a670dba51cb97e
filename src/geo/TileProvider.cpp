/*
 * Hands out map tiles without blocking the caller and fills its memory cache in the background.
 * tile() answers from memory or starts one request per key: offline tiles are rendered in the
 * thread pool, online ones come from the disk cache or the network queue. Results come back to the
 * main thread, deliver() stores them and tileReady tells the views to ask again. A tile that
 * failed online is remembered in m_failedOnline, which sends the next request for it to the
 * renderer. The caches, sets and queue are touched on the main thread alone and have no lock.
 */
#include "geo/TileProvider.h"

#include "geo/BaseMap.h"
#include "geo/Logging.h"
#include "geo/TileDiskCache.h"
#include "geo/TileRenderer.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

namespace geo {

namespace {

constexpr int maxTilesInFlight = 4;

QImage decodeTile(const QByteArray &bytes, qreal dpr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is read before the pixels are decoded, so an oversized image is turned down without
    // allocating it.
    if (!size.isValid() || size.width() > 1024 || size.height() > 1024)
        return {};
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Shown at 256 logical pixels whatever its size.
    image.setDevicePixelRatio(image.width() / double(mercator::tileSize));
    Q_UNUSED(dpr);
    return image;
}

} // namespace

TileProvider &TileProvider::shared()
{
    // The application owns the provider and deletes it with itself. The QPointer then turns null,
    // and a later call makes a new provider instead of returning a dangling one.
    static QPointer<TileProvider> provider;
    if (!provider) {
        provider = new TileProvider(QCoreApplication::instance());
        provider->reloadConfig();
    }
    return *provider;
}

TileProvider::TileProvider(QObject *parent) : QObject(parent), m_pool(new QThreadPool(this))
{
    // A 256 pixel tile costs 257 KiB, so about 380 of them fit; at a pixel ratio of 2 about 95 do.
    m_memory.setMaxCost(96 * 1024); // KiB
    m_pool->setMaxThreadCount(2);
    m_disk = std::make_unique<TileDiskCache>(TileDiskCache::defaultRoot(), TileDiskCache::defaultLimit);
}

TileProvider::~TileProvider()
{
    // Drops the jobs that have not started, then waits for the running ones. Results they have
    // already posted find their QPointer null and are ignored.
    m_pool->clear();
    m_pool->waitForDone();
}

void TileProvider::setConfig(const OnlineConfig &config)
{
    if (m_config == config)
        return;
    m_config = config;
    // Failures belong to the old server. The memory cache can stay, because online keys contain
    // the template.
    m_failedOnline.clear();
    Q_EMIT configChanged();
    // Makes the views ask again, now under the new configuration.
    Q_EMIT tileReady();
}

void TileProvider::reloadConfig()
{
    setConfig(OnlineConfig::fromSettings());
}

int TileProvider::detailZoom() const
{
    return isOnline() ? maxZoom : BaseMap::maxGeometryZoom + 1;
}

void TileProvider::setDiskCache(std::unique_ptr<TileDiskCache> cache)
{
    m_disk = std::move(cache);
}

QNetworkAccessManager *TileProvider::network()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    return m_network;
}

void TileProvider::clearMemory()
{
    m_memory.clear();
    // Tiles that failed before are tried online again after this.
    m_failedOnline.clear();
}

QString TileProvider::keyOf(const TileId &tile, const MapStyle &style, qreal dpr, bool online) const
{
    // A server's picture depends neither on the style nor on the pixel ratio, so both are left out
    // and a switch to dark reuses the tile.
    if (online)
        return QStringLiteral("o|%1|%2/%3/%4").arg(m_config.tileTemplate).arg(tile.z).arg(tile.x).arg(tile.y);
    // Of the style, just the dark flag takes part: tile 3/4/2 in dark at ratio 2 becomes
    // "n|1|2|3/4/2".
    return QStringLiteral("n|%1|%2|%3/%4/%5").arg(style.dark ? 1 : 0).arg(dpr).arg(tile.z).arg(tile.x).arg(tile.y);
}

QImage TileProvider::tile(const TileId &tile, const MapStyle &style, qreal dpr)
{
    if (!tile.isValid())
        return {};
    const QString onlineKey = isOnline() ? keyOf(tile, style, dpr, true) : QString();
    // A failed online tile falls through to its offline key here; peek() makes the same choice and
    // must stay in step.
    const bool online = isOnline() && !m_failedOnline.contains(onlineKey);
    const QString key = online ? onlineKey : keyOf(tile, style, dpr, false);
    if (const QImage *hit = m_memory.object(key))
        return *hit;
    if (m_pending.contains(key))
        return {};
    // The key blocks further requests for this tile until it is removed. Each way a request can
    // end has to remove it, or the tile would not be asked for again.
    m_pending.insert(key);
    const Request r{tile, style, dpr, key};
    if (online)
        fetchOnline(r);
    else
        renderOffline(r);
    return {};
}

QImage TileProvider::peek(const TileId &tile, const MapStyle &style, qreal dpr) const
{
    if (!tile.isValid())
        return {};
    if (isOnline()) {
        const QString key = keyOf(tile, style, dpr, true);
        if (!m_failedOnline.contains(key)) {
            const QImage *hit = m_memory.object(key);
            return hit ? *hit : QImage();
        }
    }
    const QImage *hit = m_memory.object(keyOf(tile, style, dpr, false));
    return hit ? *hit : QImage();
}

QImage TileProvider::tileNow(const TileId &tile, const MapStyle &style, qreal dpr)
{
    // Besides looking in memory this starts the usual background request, so an online tile can
    // replace the offline one in later calls.
    const QImage ready = this->tile(tile, style, dpr);
    if (!ready.isNull())
        return ready;
    // Not at hand: the offline tile, made here.
    const QString key = keyOf(tile, style, dpr, false);
    if (const QImage *hit = m_memory.object(key))
        return *hit;
    const QImage image = TileRenderer::render(tile, style, dpr);
    m_memory.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    return image;
}

void TileProvider::deliver(const QString &key, const QImage &image)
{
    m_pending.remove(key);
    if (!image.isNull())
        m_memory.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    Q_EMIT tileReady();
}

void TileProvider::renderOffline(const Request &r)
{
    QPointer<TileProvider> self(this);
    m_pool->start([self, r] {
        const QImage image = TileRenderer::render(r.tile, r.style, r.dpr);
        // Posted to the application object, so that the worker does not touch a provider that may
        // be going away. Whether it still exists is checked on the main thread, where it is also
        // destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key = r.key, image] {
                if (self)
                    self->deliver(key, image);
            },
            Qt::QueuedConnection);
    });
}

void TileProvider::fetchOnline(const Request &r)
{
    if (m_disk) {
        if (const auto bytes = m_disk->read(m_config.tileTemplate, r.tile)) {
            const QImage image = decodeTile(*bytes, r.dpr);
            // A cached file that no longer decodes falls through to the network, and a successful
            // fetch overwrites it.
            if (!image.isNull()) {
                // Delivered on the next turn, as a fetched one would be.
                QMetaObject::invokeMethod(this, [this, key = r.key, image] { deliver(key, image); }, Qt::QueuedConnection);
                return;
            }
        }
    }
    m_queue.append(r);
    pump();
}

void TileProvider::pump()
{
    while (m_inFlight < maxTilesInFlight && !m_queue.isEmpty()) {
        // The newest first: what the view shows now.
        const Request r = m_queue.takeLast();
        const auto url = m_config.tileUrl(r.tile.z, r.tile.x, r.tile.y);
        // The tile server may have been removed from the configuration while the request waited;
        // releasing the key lets tile() start afresh.
        if (!url) {
            m_pending.remove(r.key);
            continue;
        }
        QNetworkRequest request(*url);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Korvana/%1").arg(QCoreApplication::applicationVersion()));
        request.setTransferTimeout(20000);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = network()->get(request);
        ++m_inFlight;
        const QString tmpl = m_config.tileTemplate;
        // Cuts off a body that grows too large while it arrives. abort() leads to finished with an
        // error, so the tile takes the failure path below.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > TileDiskCache::maxTileBytes)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, r, tmpl] {
            reply->deleteLater();
            --m_inFlight;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            const QByteArray body = reply->error() == QNetworkReply::NoError && status == 200 ? reply->readAll() : QByteArray();
            const QImage image = body.isEmpty() || body.size() > TileDiskCache::maxTileBytes ? QImage() : decodeTile(body, r.dpr);
            // The configuration changed during the transfer: the result belongs to the old server,
            // so it is neither stored nor counted as a failure of the new one.
            if (tmpl != m_config.tileTemplate) {
                m_pending.remove(r.key);
            } else if (image.isNull()) {
                ++m_failed;
                qCInfo(lcGeo) << "TileProvider.fetch error:" << r.tile.z << r.tile.x << r.tile.y << reply->errorString();
                // The offline tile stands in for this one.
                m_pending.remove(r.key);
                m_failedOnline.insert(r.key);
                // No image is ready yet; the signal makes the views call tile() again, which now
                // chooses the offline key.
                Q_EMIT tileReady();
            } else {
                ++m_fetched;
                if (m_disk)
                    m_disk->write(tmpl, r.tile, body);
                deliver(r.key, image);
            }
            // Each finished transfer frees a slot, whatever its outcome, and this call fills it
            // from the queue.
            pump();
        });
    }
}

} // namespace geo

#include "moc_TileProvider.cpp"
