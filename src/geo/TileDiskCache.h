#pragma once

// The disk cache of an online tile server's tiles: one file per tile under
// <root>/<digest of the template>/<z>/<x>/<y>, built from the numbers alone,
// and a bound on the bytes of all of them together: past it the least
// recently used files go first. Main thread.
//
//   TileDiskCache cache(dir, 64 << 20);
//   if (const auto bytes = cache.read(tmpl, tile)) ...;
//   cache.write(tmpl, tile, body);

#include "geo/GeoPoint.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

#include <optional>

namespace geo {

class TileDiskCache
{
public:
    // The default folder: the application's cache folder + "/map-tiles".
    static QString defaultRoot();
    static constexpr qint64 defaultLimit = 96ll * 1024 * 1024;
    static constexpr qint64 maxTileBytes = 2 * 1024 * 1024;

    TileDiskCache(QString root, qint64 limitBytes);

    std::optional<QByteArray> read(const QString &tileTemplate, const TileId &tile);
    void write(const QString &tileTemplate, const TileId &tile, const QByteArray &bytes);
    qint64 size();
    qint64 limit() const { return m_limit; }

private:
    QString pathOf(const QString &tileTemplate, const TileId &tile) const;
    void scan();
    void trim();

    QString m_root;
    qint64 m_limit;
    bool m_scanned = false;
    qint64 m_size = 0;
    quint64 m_clock = 0;
    // use order -> path, and path -> (use, bytes)
    QMap<quint64, QString> m_byUse;
    QHash<QString, std::pair<quint64, qint64>> m_files;
};

} // namespace geo
