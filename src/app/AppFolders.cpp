#include "app/AppFolders.h"

#include "app/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

namespace AppFolders {

QStringList moveUpDoubled(const QString &folder, const QString &doubledName)
{
    QStringList moved;
    if (folder.isEmpty() || doubledName.isEmpty() || doubledName.contains(u'/'))
        return moved;
    const QString doubled = folder + u'/' + doubledName;
    const QFileInfo info(doubled);
    // Only a real folder (not a link to somewhere else) is taken apart.
    if (!info.isDir() || info.isSymLink())
        return moved;
    QDir dir(doubled);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QString target = folder + u'/' + name;
        // The doubled folder itself keeps its name: an entry called like it
        // cannot move up.
        if (name == doubledName || QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (QDir().rename(doubled + u'/' + name, target))
            moved << name;
        else
            qCWarning(lcApp, "Could not move %s up from a doubled folder", qPrintable(name));
    }
    dir.rmdir(doubled);  // only when empty
    return moved;
}

void moveUpDoubledLocations()
{
    const QString name = QCoreApplication::applicationName();
    for (auto location : {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation,
                          QStandardPaths::CacheLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        const QStringList moved = moveUpDoubled(folder, name);
        if (!moved.isEmpty())
            qCInfo(lcApp, "Moved %lld entries up from %s/%s", qlonglong(moved.size()), qPrintable(folder),
                   qPrintable(name));
    }
}

} // namespace AppFolders

} // namespace app
