#pragma once

// The caches behind every avatar of the application (pictures of people and
// teams in the storage bucket "avatars"), and their download.
//
// Memory: decoded pictures by storage path (exactly as stored), bounded in
// bytes (nothing on this platform tells the process about memory pressure,
// so the least recently used pictures go first). Each picture is kept at
// most imageBound pixels on its longer side, enough for the largest avatar
// on a 2x screen.
//
// Disk: the folder "KorvanaAvatars" in the user's cache folder, one file per
// storage path, named by the path with every "/" replaced by "_"
// ("teams/<id>/<uuid>.jpg" -> "teams_<id>_<uuid>.jpg"), holding the bytes as
// downloaded. Storage paths come from other users' profiles: a path that
// could name another path's file or leave the folder ("_", "%", "\",
// control characters, an empty, "." or ".." segment, more than 200
// characters) gets no file; its picture shows from download and memory
// only. Files are written atomically; a file or download over maxFileBytes,
// or a picture beyond maxSide or maxPixels, is refused before decoding.
//
// Reads of the disk and downloads are joined per path: while one runs for a
// path, every other view of that path awaits the same result. Decoding and
// disk writes run off the main thread; the memory cache is touched on the
// main thread only. At most downloadsAtOnce downloads talk to the network
// at a time; the others wait their turn and each starts in a turn of the
// event loop of its own, so that a screen full of avatars never sends all
// its requests from one event.
//
// Circles: a picture drawn into the circle of a view (aspect fill, smooth
// filter, antialiased edge), made on the media library's decode threads and
// kept per picture, diameter and device pixel ratio, so that every view of
// one person at one size shares one copy and paints it with a plain copy of
// pixels.

#include "foundation/Async.h"
#include "media/BoundedCache.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <deque>
#include <optional>

#include <qcoro/qcorotask.h>

class QTimer;

namespace backend::client { class BackendClient; }

namespace media {

// The disk cache file name of a storage path; none for a path that gets no file.
std::optional<QString> avatarCacheFileName(const QString &path);

// Decodes the bytes of a picture within the limits of AvatarCache, scaled
// down to imageBound when larger; none when refused or not a picture.
std::optional<QImage> decodeAvatarBytes(const QByteArray &bytes);

// The picture drawn into a circle of `diameter` (logical pixels) centred in
// a square of ceil(diameter) logical pixels, at the given device pixel
// ratio: aspect fill, transparent outside the antialiased edge,
// premultiplied. Safe on any thread.
QImage circleAvatarImage(const QImage &picture, qreal diameter, qreal devicePixelRatio);

class AvatarCache
{
public:
    static constexpr const char *bucket = "avatars";
    static constexpr qint64 memoryLimitBytes = 64ll * 1024 * 1024;
    static constexpr qint64 maxFileBytes = 10ll * 1024 * 1024;
    static constexpr int maxSide = 16384;
    static constexpr qint64 maxPixels = 36'000'000;
    static constexpr int imageBound = 256;
    static constexpr qint64 circleLimitBytes = 16ll * 1024 * 1024;
    static constexpr int downloadsAtOnce = 6;

    static AvatarCache &instance();

    // ---- memory
    std::optional<QImage> memoryImage(const QString &path);
    void storeInMemory(const QString &path, const QImage &image);
    // Drops the pictures and their circles (at sign-out, among others).
    void clearMemory()
    {
        m_memory.clear();
        m_circles.clear();
    }
    qint64 memoryBytes() const { return m_memory.totalCost(); }

    // ---- disk
    // The cache folder (made, with its parents, the first time it is asked
    // for; a failure is ignored).
    QString diskDirectory();
    // Tests and benchmarks: another folder; empty goes back to the default.
    void setDiskDirectory(const QString &dir);
    // The file of a path inside the folder; none for a path without a file.
    std::optional<QString> diskFilePath(const QString &path);
    // Writes the bytes of a path atomically; false when the path gets no file
    // or the write failed.
    bool writeToDisk(const QString &path, const QByteArray &bytes);

    // A picture just uploaded: decoded into memory and written to disk, as
    // after a download. False when the bytes do not decode (nothing stored).
    bool storeAhead(const QString &path, const QByteArray &bytes);

    // ---- loading
    // The disk file of a path, decoded off the main thread and put into
    // memory; none when there is no file or it does not decode.
    QCoro::Task<std::optional<QImage>> readFromDisk(QString path);
    // Downloads the path from the bucket, decodes it off the main thread,
    // puts it into memory and writes the bytes to disk; none on any failure
    // (nothing stored then).
    QCoro::Task<std::optional<QImage>> download(QString path);

    // ---- circles
    // The circle of a picture made earlier for this diameter and ratio.
    std::optional<QImage> memoryCircle(const QImage &picture, qreal diameter, qreal devicePixelRatio);
    // The circle of a picture, from memory or made off the main thread
    // (joined: one job per picture, diameter and ratio).
    QCoro::Task<QImage> circle(QImage picture, qreal diameter, qreal devicePixelRatio);
    int circlesMade() const { return m_circlesMade; }

    // The client downloads go through (null: the shared client).
    void setClient(backend::client::BackendClient *client) { m_client = client; }
    backend::client::BackendClient *client() const;
    // Downloads started since the process began (joined ones count once).
    int downloadsStarted() const { return m_downloadsStarted; }
    int diskReadsStarted() const { return m_diskReadsStarted; }

private:
    AvatarCache();
    QCoro::Task<std::optional<QImage>> readFromDiskNow(QString path);
    QCoro::Task<std::optional<QImage>> downloadNow(QString path);
    QCoro::Task<QImage> makeCircle(QString key, QImage picture, qreal diameter, qreal devicePixelRatio);

    // A place among the downloads that talk to the network.
    struct DownloadTurn
    {
        AvatarCache *cache;
        bool await_ready() const;
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const {}
    };
    DownloadTurn downloadTurn() { return DownloadTurn{this}; }
    void endDownloadTurn();

    BoundedCache<QImage> m_memory;
    QString m_dir;
    bool m_dirMade = false;
    backend::client::BackendClient *m_client = nullptr;
    foundation::SharedOperations<QString, std::optional<QImage>> m_diskReads;
    foundation::SharedOperations<QString, std::optional<QImage>> m_downloads;
    BoundedCache<QImage> m_circles;
    foundation::SharedOperations<QString, QImage> m_circleJobs;
    int m_downloading = 0;
    std::deque<std::coroutine_handle<>> m_waitingDownloads;
    QPointer<QTimer> m_turnTimer; // owned by the application object
    int m_circlesMade = 0;
    int m_downloadsStarted = 0;
    int m_diskReadsStarted = 0;
};

} // namespace media
