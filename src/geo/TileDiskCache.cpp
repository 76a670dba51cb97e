/*
 * Keeps downloaded tiles as files and removes the least recently used ones when their total size
 * passes the limit. The first read(), write() or size() scans the folder and builds an index in
 * memory; from then on the index decides what is present and what goes first. Each use takes a new
 * number from m_clock, so the smallest key in m_byUse is the oldest file. m_byUse, m_files and
 * m_size describe the same set of files and must change together.
 */
#include "geo/TileDiskCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

namespace geo {

QString TileDiskCache::defaultRoot()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/map-tiles");
}

TileDiskCache::TileDiskCache(QString root, qint64 limitBytes) : m_root(std::move(root)), m_limit(limitBytes) {}

QString TileDiskCache::pathOf(const QString &tileTemplate, const TileId &tile) const
{
    // An empty path tells read() and write() to do nothing, which also turns the cache off when
    // there is no root folder.
    if (m_root.isEmpty() || !tile.isValid())
        return {};
    // The template is data: the folder is its digest.
    const QByteArray digest = QCryptographicHash::hash(tileTemplate.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return QStringLiteral("%1/%2/%3/%4/%5").arg(m_root, QString::fromLatin1(digest)).arg(tile.z).arg(tile.x).arg(tile.y);
}

void TileDiskCache::scan()
{
    if (m_scanned)
        return;
    m_scanned = true;
    struct Found
    {
        QString path;
        qint64 bytes;
        QDateTime used;
    };
    std::vector<Found> found;
    QDirIterator it(m_root, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        found.push_back({info.filePath(), info.size(), info.lastModified()});
    }
    // Oldest first, so the numbers handed out below continue the order of use from the previous
    // run. Files of all templates count, since the limit covers the whole root.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.used < b.used; });
    for (const Found &f : found) {
        const quint64 use = ++m_clock;
        m_byUse.insert(use, f.path);
        m_files.insert(f.path, {use, f.bytes});
        m_size += f.bytes;
    }
    trim();
}

void TileDiskCache::trim()
{
    while (m_size > m_limit && !m_byUse.isEmpty()) {
        const auto first = m_byUse.begin();
        const QString path = first.value();
        m_byUse.erase(first);
        const auto f = m_files.take(path);
        m_size -= f.second;
        QFile::remove(path);
    }
}

std::optional<QByteArray> TileDiskCache::read(const QString &tileTemplate, const TileId &tile)
{
    const QString path = pathOf(tileTemplate, tile);
    if (path.isEmpty())
        return std::nullopt;
    scan();
    const auto it = m_files.find(path);
    if (it == m_files.end())
        return std::nullopt;
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > maxTileBytes || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Most recently used now; the file's time keeps the order for the next run.
    m_byUse.remove(it->first);
    it->first = ++m_clock;
    m_byUse.insert(it->first, path);
    f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return f.readAll();
}

void TileDiskCache::write(const QString &tileTemplate, const TileId &tile, const QByteArray &bytes)
{
    const QString path = pathOf(tileTemplate, tile);
    // A tile bigger than the whole limit would push out every other file and then itself, so it is
    // refused.
    if (path.isEmpty() || bytes.isEmpty() || bytes.size() > maxTileBytes || bytes.size() > m_limit)
        return;
    scan();
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile replaces the target on commit(); a failed write leaves the earlier file and its
    // index entry as they were.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return;
    // Takes the replaced file out of the total first: rewriting 10000 bytes with 12000 must add
    // 2000, not 12000.
    if (const auto old = m_files.find(path); old != m_files.end()) {
        m_byUse.remove(old->first);
        m_size -= old->second;
        m_files.erase(old);
    }
    const quint64 use = ++m_clock;
    m_byUse.insert(use, path);
    m_files.insert(path, {use, bytes.size()});
    m_size += bytes.size();
    // The new file has the highest use number and fits the limit by itself, so older files go
    // before it.
    trim();
}

qint64 TileDiskCache::size()
{
    scan();
    return m_size;
}

} // namespace geo
