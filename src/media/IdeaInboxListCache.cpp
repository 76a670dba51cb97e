/*
 * Keeps the latest list in memory and each account's list in its own JSON file, named by a digest
 * of the account key. Storing fills both places; loading tries memory first and falls back to the
 * file. Purging empties both.
 */
#include "media/IdeaInboxListCache.h"

#include "media/ImageFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace media {

IdeaInboxListCache::Memory &IdeaInboxListCache::memory()
{
    static Memory m;
    return m;
}

QString IdeaInboxListCache::cacheDirectory()
{
    const QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation);
    if (dirs.isEmpty() || dirs.first().isEmpty())
        return {};
    return dirs.first() + QStringLiteral("/IdeaInboxListCache");
}

QString IdeaInboxListCache::fileFor(const QString &key)
{
    const QString dir = cacheDirectory();
    if (dir.isEmpty() || key.isEmpty())
        return {};
    // The key is data: the file name is its digest, never the key itself.
    const QByteArray digest = QCryptographicHash::hash(key.toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    return dir + u'/' + QString::fromLatin1(digest) + QStringLiteral(".json");
}

bool IdeaInboxListCache::store(const QString &key, const QByteArray &list)
{
    if (key.isEmpty() || list.size() > maxListBytes)
        return false;
    Memory &m = memory();
    // Memory is filled before the disk write, so a false result can still leave the list available
    // to load() in this process.
    m.list = list;
    m.key = key;
    m.storedAt = QDateTime::currentDateTimeUtc();
    const QString file = fileFor(key);
    return !file.isEmpty() && writeFileAtomically(file, list);
}

std::optional<QByteArray> IdeaInboxListCache::load(const QString &key)
{
    if (key.isEmpty())
        return std::nullopt;
    const Memory &m = memory();
    // Ignoring case matches fileFor(), which hashes the lower-cased key: "Ab" and "aB" share one
    // entry and one file.
    if (m.list && m.key && m.key->compare(key, Qt::CaseInsensitive) == 0)
        return m.list;
    const QString file = fileFor(key);
    if (file.isEmpty())
        return std::nullopt;
    return readRegularFile(file, maxListBytes);
}

void IdeaInboxListCache::purge()
{
    // Cleared first, so that memory is emptied even when no data folder is found.
    memory() = Memory{};
    const QString dir = cacheDirectory();
    if (dir.isEmpty())
        return;
    QDir(dir).removeRecursively();  // a failure leaves what exists in place
}

} // namespace media
