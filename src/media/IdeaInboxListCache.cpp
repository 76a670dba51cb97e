#include "media/IdeaInboxListCache.h"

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

void IdeaInboxListCache::purge()
{
    memory() = Memory{};
    const QString dir = cacheDirectory();
    if (dir.isEmpty())
        return;
    QDir(dir).removeRecursively();  // a failure leaves what exists in place
}

} // namespace media
