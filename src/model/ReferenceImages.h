#pragma once

// Reference-image paths of a shot, and their history.
//
// A stored path is either
//   - a storage key: does not begin with "/" and contains a "/"; it names an
//     object of the bucket "shot-reference-images" whose downloaded copy lives
//     at <documents>/RemoteReferenceImages/<key>, or
//   - a local path: any other text, normally an absolute file path; a path
//     recorded on another machine still resolves by its part after
//     "/Documents/" inside this machine's documents folder.
//
// Paths arrive from other users through the backend, so they are data, not
// paths to trust: a key is used only when it is relative without empty, "."
// or ".." components; every resolved file must lie inside the application's
// own folders (the documents folder, which holds the cache) or be a file the
// user picked during this run; only regular files within maxFileBytes are
// given out.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace model {

class Shot;

namespace referenceImages {

// Largest reference-image file that is read or uploaded.
inline constexpr qint64 maxFileBytes = 64ll * 1024 * 1024;

// The application's documents folder: <app data folder>/Documents (the
// private container that the application owns). Replaceable for tests.
QString documentsFolder();
void setDocumentsFolder(const QString &folder); // empty restores the default
// <documents>/RemoteReferenceImages
QString cacheFolder();

// A file the user chose in an open panel or dropped, allowed to be read for
// the rest of this run even though it lies outside the application's folders.
void allowUserChosenFile(const QString &absolutePath);

// True for a safe storage key: relative, no empty, "." or ".." components,
// no backslash or control characters.
bool isSafeStorageKey(const QString &key);
// True when the text has the storage-key form (no leading "/", contains "/").
bool isStorageKey(const QString &path);

// The existing local file for a stored path, or none. Never downloads.
std::optional<QString> localReferenceImageUrl(const QString &path);

// Where the downloaded copy of a storage key lives (whether or not it
// exists). None for a path beginning with "/", for an unsafe key, and when
// createFolder is set and the parent folder cannot be made.
std::optional<QString> remoteReferenceImageCacheUrl(const QString &path, bool createFolder);

// The storage keys the shots' reference images name (each once).
QStringList storageKeysOf(const QList<Shot *> &shots);
// Removes the downloaded copies of storage keys (and the folders that are
// left empty inside the cache); anything that is not a safe key is ignored.
void removeCachedCopies(const QStringList &keys);

// <documents>/ReferenceImages: images added while the backend could not be
// reached, kept there (under "<project>/<shot>/") until the shot's push
// uploads them.
QString pendingUploadsFolder();
// The files in pendingUploadsFolder() that the shots' images name (each once).
QStringList pendingUploadsOf(const QList<Shot *> &shots);
// Removes such files (and the folders left empty inside pendingUploadsFolder());
// a file anywhere else is never touched.
void removePendingUploads(const QStringList &files);

// At least four bytes, beginning "GIF8" (GIF87a and GIF89a).
bool isGIFData(const QByteArray &data);

} // namespace referenceImages

using referenceImages::isGIFData;
using referenceImages::localReferenceImageUrl;
using referenceImages::remoteReferenceImageCacheUrl;

namespace ReferenceImageHistory {

struct Change {
    QStringList from;
    QStringList to;
    bool operator==(const Change &) const = default;
};

enum class Kind { removed, added, replaced, coverChanged, reordered };

struct Classification {
    Kind kind;
    int count = 0; // for removed and added
    bool operator==(const Classification &) const = default;
};

// The images of a shot: refImagePaths when not empty; else [refImagePath]
// when present; else none.
QStringList paths(const QStringList &refImagePaths, const std::optional<QString> &refImagePath);
QStringList paths(const Shot &shot);

Classification classify(const QStringList &from, const QStringList &to);
inline Classification classify(const Change &c) { return classify(c.from, c.to); }

// The activity feed's wording of a change, in the interface language.
QString activityText(const Classification &c);

struct Merged {
    QStringList paths;
    int notRestored = 0;
    bool operator==(const Merged &) const = default;
};

// The list a shot gets when an earlier state is restored: restoring first
// (non-empty, first occurrence), then current paths that are in neither
// restoring nor discarding, cut to limit; notRestored counts what was cut.
Merged mergeRestored(const QStringList &restoring, const QStringList &discarding,
                     const QStringList &current, int limit);

// Most reference images a shot holds; what the restore passes as limit.
inline constexpr int shotImageLimit = 9;

// "图册已满，%lld 张图片未恢复" filled with the count, in the interface language.
QString notRestoredText(int count);

} // namespace ReferenceImageHistory

} // namespace model
