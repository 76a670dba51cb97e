/*
 * Turns the image paths stored in shots into local files, cleans up cached and pending copies, and
 * describes or merges changes to a shot's image list. Resolution builds candidate paths under the
 * documents folder and passes each through acceptFile, which judges the canonical file by type,
 * size and location. The cleanup functions delete given files and then climb through emptied
 * parent folders, stopping at their own root. The documents folder and the user's chosen files are
 * process-wide state behind one mutex. The history functions work on path lists alone and touch no
 * files.
 */
#include "model/ReferenceImages.h"

#include "model/Shot.h"
#include "foundation/Localization.h"
#include "foundation/LocalizationPlural.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

using namespace store;
using namespace foundation;

namespace model {

namespace referenceImages {

namespace {

// Guards g_documents and g_userChosen. A QMutex is not recursive, so code holding it must not call
// documentsFolder() or isUserChosen().
QMutex g_mutex;
QString g_documents;
// Holds canonical paths; a lookup with any other spelling of the same file misses.
QSet<QString> g_userChosen;

// Canonical (symlink-free) form of a path that may not exist yet: the
// canonical form of its deepest existing ancestor plus the rest.
QString canonicalish(const QString &absolutePath)
{
    QString path = QDir::cleanPath(absolutePath);
    QString rest;
    // Climbs one component per pass and collects the missing tail in rest. If /a/link points to /b
    // and x does not exist, "/a/link/x/y.png" gathers "y.png", then "x/y.png", and ends as
    // "/b/x/y.png".
    while (!path.isEmpty()) {
        const QFileInfo fi(path);
        if (fi.exists()) {
            const QString canon = fi.canonicalFilePath();
            // An empty result makes isInside answer false, so a path that cannot be resolved
            // counts as outside.
            if (canon.isEmpty())
                return QString();
            return rest.isEmpty() ? canon : QDir::cleanPath(canon + u'/' + rest);
        }
        const qsizetype slash = path.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        rest = rest.isEmpty() ? path.mid(slash + 1) : path.mid(slash + 1) + u'/' + rest;
        path = path.left(slash);
    }
    return QDir::cleanPath(absolutePath);
}

bool isInside(const QString &path, const QString &folder)
{
    const QString p = canonicalish(path);
    const QString f = canonicalish(folder);
    if (p.isEmpty() || f.isEmpty())
        return false;
    // The added slash keeps "/data/Documents2" from counting as inside "/data/Documents". A folder
    // that already ends in one, such as "/", gets no second. The folder itself counts as inside.
    return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

// A relative path made only of ordinary components.
bool isSafeRelative(const QString &rel)
{
    if (rel.isEmpty() || rel.startsWith(u'/'))
        return false;
    for (const QChar c : rel) {
        if (c.unicode() < 0x20 || c == u'\\' || c.unicode() == 0x7f)
            return false;
    }
    // Empty parts must be kept, so that "a//b" and "a/" are refused rather than silently
    // shortened.
    const QStringList parts = rel.split(u'/', Qt::KeepEmptyParts);
    for (const QString &p : parts) {
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    }
    return true;
}

bool isUserChosen(const QString &canonicalPath)
{
    QMutexLocker lock(&g_mutex);
    return g_userChosen.contains(canonicalPath);
}

// The path as a readable reference image: an existing regular file within the
// size limit that lies inside the application's folders or was chosen by the
// user in this run.
std::optional<QString> acceptFile(const QString &path)
{
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isFile())
        return std::nullopt;
    // Links are resolved before the size, type and location tests, so a link is judged by its
    // target. The returned path is still the caller's own spelling, cleaned.
    const QString canon = fi.canonicalFilePath();
    if (canon.isEmpty())
        return std::nullopt;
    const QFileInfo real(canon);
    if (!real.isFile() || real.size() > maxFileBytes)
        return std::nullopt;
    if (!isInside(canon, documentsFolder()) && !isUserChosen(canon))
        return std::nullopt;
    return QDir::cleanPath(path);
}

} // namespace

QString documentsFolder()
{
    {
        // The inner block releases the lock before the default folder is worked out. The result is
        // not stored, so a later setDocumentsFolder() takes effect on the next call.
        QMutexLocker lock(&g_mutex);
        if (!g_documents.isEmpty())
            return g_documents;
    }
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share/korvana");
    return base + QStringLiteral("/Documents");
}

void setDocumentsFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_documents = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString cacheFolder()
{
    return documentsFolder() + QStringLiteral("/RemoteReferenceImages");
}

void allowUserChosenFile(const QString &absolutePath)
{
    // canonicalFilePath() is empty for a file that does not exist, so the file must be there when
    // it is allowed; otherwise the call does nothing.
    const QString canon = QFileInfo(absolutePath).canonicalFilePath();
    if (canon.isEmpty())
        return;
    QMutexLocker lock(&g_mutex);
    g_userChosen.insert(canon);
}

bool isStorageKey(const QString &path)
{
    // Tests the form only: "a/b.png" passes, "b.png" does not, and "../x/y.png" passes here but
    // fails isSafeStorageKey().
    return !path.startsWith(u'/') && path.contains(u'/');
}

bool isSafeStorageKey(const QString &key)
{
    return isSafeRelative(key);
}

// No slash is required inside the path, so "b.png" maps to a file directly in the cache folder.
// With createFolder false nothing on disk is changed.
std::optional<QString> remoteReferenceImageCacheUrl(const QString &path, bool createFolder)
{
    if (path.startsWith(u'/') || !isSafeRelative(path))
        return std::nullopt;
    const QString root = cacheFolder();
    const QString url = root + u'/' + path;
    if (createFolder) {
        const QString parent = QFileInfo(url).absolutePath();
        if (!QDir().mkpath(parent))
            return std::nullopt;
    }
    // A folder inside the cache that is a link to elsewhere must not lead out.
    if (!isInside(url, root))
        return std::nullopt;
    return url;
}

// Tries four places in turn and returns the first that acceptFile takes. A failed step falls
// through to the next, so an absolute path from another machine can still be found by its later
// components.
std::optional<QString> localReferenceImageUrl(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString documents = documentsFolder();

    // 1. The path itself.
    if (path.startsWith(u'/')) {
        if (auto f = acceptFile(path))
            return f;
    }
    // 2. The part after "/Documents/" inside this machine's documents folder.
    const qsizetype at = path.indexOf(QLatin1String("/Documents/"));
    if (at >= 0) {
        // sizeof counts the terminating zero, hence the minus 1: 12 - 1 = 11 characters are
        // skipped. "/Users/x/Documents/ReferenceImages/p/s/1.png" leaves
        // "ReferenceImages/p/s/1.png". indexOf finds the first "/Documents/", so a second one
        // stays in the remainder.
        const QString rel = path.mid(at + int(sizeof("/Documents/")) - 1);
        if (isSafeRelative(rel)) {
            if (auto f = acceptFile(documents + u'/' + rel))
                return f;
        }
    }
    // 3. The whole path as components below the documents folder.
    QString whole = path;
    // All leading slashes go, because isSafeRelative refuses a path that starts with one.
    while (whole.startsWith(u'/'))
        whole.remove(0, 1);
    if (isSafeRelative(whole)) {
        if (auto f = acceptFile(documents + u'/' + whole))
            return f;
    }
    // 4. The downloaded copy of a storage key.
    if (auto cached = remoteReferenceImageCacheUrl(path, false)) {
        if (auto f = acceptFile(*cached))
            return f;
    }
    return std::nullopt;
}

QStringList storageKeysOf(const QList<Shot *> &shots)
{
    QStringList keys;
    QSet<QString> seen;
    for (const Shot *shot : shots) {
        // A local copy, so appending the single path leaves the shot's own list alone. That path
        // often repeats a list entry; seen drops the repeat while keys keeps first-seen order.
        QStringList paths = shot->refImagePaths();
        if (shot->refImagePath())
            paths.append(*shot->refImagePath());
        for (const QString &p : std::as_const(paths)) {
            if (isStorageKey(p) && !seen.contains(p)) {
                seen.insert(p);
                keys.append(p);
            }
        }
    }
    return keys;
}

void removeCachedCopies(const QStringList &keys)
{
    const QString root = QDir::cleanPath(cacheFolder());
    for (const QString &key : keys) {
        const auto path = remoteReferenceImageCacheUrl(key, false);
        // Removal also fails when no copy was downloaded; the folders are then left as they are.
        if (!path || !QFile::remove(*path))
            continue;
        // The key's folders, from the deepest, while they are empty.
        QDir dir = QFileInfo(*path).absoluteDir();
        // For key "p/s/1.png" this removes "s" and then "p" if each is empty, and stops at the
        // cache root, which stays. Hidden and system entries are listed too, so a folder holding
        // just a dot file counts as occupied.
        while (QDir::cleanPath(dir.absolutePath()) != root && isInside(dir.absolutePath(), root)
               && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            // The name is read before cdUp() because rmdir() works from the parent. dir then
            // already stands on the parent, the next folder to test.
            const QString name = dir.dirName();
            if (!dir.cdUp() || !dir.rmdir(name))
                break;
        }
    }
}

QString pendingUploadsFolder()
{
    return documentsFolder() + QStringLiteral("/ReferenceImages");
}

QStringList pendingUploadsOf(const QList<Shot *> &shots)
{
    const QString folder = pendingUploadsFolder();
    QStringList files;
    for (const Shot *shot : shots) {
        QStringList paths = shot->refImagePaths();
        if (shot->refImagePath())
            paths.append(*shot->refImagePath());
        for (const QString &p : std::as_const(paths)) {
            // A storage key names a backend object, not a file waiting for upload. Without this
            // skip, its cached copy would be looked up for nothing.
            if (isStorageKey(p))
                continue;
            const auto file = localReferenceImageUrl(p);
            // Resolution can also end elsewhere in the documents folder or at a user-chosen file;
            // those are not pending copies and must not reach removePendingUploads().
            if (file && isInside(*file, folder) && !files.contains(*file))
                files.append(*file);
        }
    }
    return files;
}

void removePendingUploads(const QStringList &files)
{
    const QString root = QDir::cleanPath(pendingUploadsFolder());
    for (const QString &file : files) {
        // The location is tested again here, so the caller's list is not relied on. The tests run
        // left to right, and the removal comes last.
        if (!isInside(file, root) || !QFileInfo(file).isFile() || !QFile::remove(file))
            continue;
        // The shot's and the project's folders, while they are empty.
        QDir dir = QFileInfo(file).absoluteDir();
        while (QDir::cleanPath(dir.absolutePath()) != root && isInside(dir.absolutePath(), root)
               && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QString name = dir.dirName();
            if (!dir.cdUp() || !dir.rmdir(name))
                break;
        }
    }
}

bool isGIFData(const QByteArray &data)
{
    return data.size() >= 4 && data.startsWith("GIF8");
}

} // namespace referenceImages

namespace ReferenceImageHistory {

QStringList paths(const QStringList &refImagePaths, const std::optional<QString> &refImagePath)
{
    if (!refImagePaths.isEmpty())
        return refImagePaths;
    if (refImagePath)
        return {*refImagePath};
    return {};
}

QStringList paths(const Shot &shot)
{
    return paths(shot.refImagePaths(), shot.refImagePath());
}

// Compares by membership, then by first element. [a,b,c] to [a] is removed with 2; [a] to [b] is
// replaced; [a,b] to [b,a] is coverChanged; [a,b,c] to [a,c,b] is reordered. Two identical lists
// also end as reordered, so callers wanting "no change" must test for it first.
Classification classify(const QStringList &from, const QStringList &to)
{
    int removed = 0;
    for (const QString &p : from)
        if (!to.contains(p))
            ++removed;
    int added = 0;
    for (const QString &p : to)
        if (!from.contains(p))
            ++added;
    if (removed > 0 && added > 0)
        return {Kind::replaced, 0};
    if (removed > 0)
        return {Kind::removed, removed};
    if (added > 0)
        return {Kind::added, added};
    // Reached only when both lists hold the same set of paths. The optionals let two empty lists
    // compare equal without calling first() on an empty list.
    const std::optional<QString> a = from.isEmpty() ? std::nullopt : std::optional<QString>(from.first());
    const std::optional<QString> b = to.isEmpty() ? std::nullopt : std::optional<QString>(to.first());
    return {a != b ? Kind::coverChanged : Kind::reordered, 0};
}

QString activityText(const Classification &c)
{
    switch (c.kind) {
    case Kind::removed: return Ln("删除了 %lld 张参考图", qint64(c.count));
    case Kind::added: return Ln("添加了 %lld 张参考图", qint64(c.count));
    case Kind::replaced: return L("更换了参考图");
    case Kind::coverChanged: return L("更换了封面");
    case Kind::reordered: return L("调整了参考图顺序");
    }
    return QString();
}

Merged mergeRestored(const QStringList &restoring, const QStringList &discarding,
                     const QStringList &current, int limit)
{
    // mid() with a negative length returns the whole list, so a negative limit has to become 0 for
    // the cut to work.
    limit = std::max(0, limit);
    QStringList result;
    for (const QString &p : restoring)
        if (!p.isEmpty() && !result.contains(p))
            result << p;
    for (const QString &p : current) {
        // Restoring [a,b], discarding [c], with current [c,a,d] gives [a,b,d]. With limit 2 the
        // result is [a,b] and notRestored is 1. The cut takes the tail, so current images go
        // before restored ones.
        if (p.isEmpty() || restoring.contains(p) || discarding.contains(p) || result.contains(p))
            continue;
        result << p;
    }
    const int n = int(result.size());
    if (n > limit)
        result = result.mid(0, limit);
    return {result, n > limit ? n - limit : 0};
}

QString notRestoredText(int count)
{
    return Ln("图册已满，%lld 张图片未恢复", qint64(count));
}

} // namespace ReferenceImageHistory

} // namespace model
