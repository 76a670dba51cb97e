#pragma once

// /storage/v1: objects of the storage buckets. Object rows live in
// storage.objects and are read and written as the caller, so the bucket
// policies decide; the bytes are files under the data folder named by object
// id (a key never becomes a file path).

#include "core/Http.h"
#include "storage/BucketRules.h"

#include <QString>

struct Config;
struct ServerContext;

namespace storage {

class StorageService
{
public:
    explicit StorageService(ServerContext &ctx);
    void registerRoutes();

    HttpResponse upload(HttpRequest &req, bool replace);
    HttpResponse download(HttpRequest &req, bool requireUser);
    HttpResponse downloadPublic(HttpRequest &req);
    HttpResponse remove(HttpRequest &req);
    HttpResponse createSignedUrl(HttpRequest &req);
    HttpResponse downloadSigned(HttpRequest &req);
    HttpResponse list(HttpRequest &req);
    // POST /object/move and /object/copy: {"bucketId","sourceKey",
    // "destinationKey"[, "destinationBucket"]}.
    HttpResponse moveOrCopy(HttpRequest &req, bool copy);
    // GET /object/info/[authenticated/|public/]<bucket>/<path>: the object's
    // facts without its bytes, read as a download of the same kind reads.
    enum class Access { Plain, SignedIn, Public };
    HttpResponse info(HttpRequest &req, Access access);

    // Removes object files without a row in storage.objects (run at start;
    // while the service runs, FileSweeper removes the files of deleted rows).
    void removeOrphanFiles();

    // The folder of the stored files of a backend with this configuration,
    // and the file of one object in it (empty for an id that is no UUID).
    // Other modules that copy objects (review-publish) use these.
    static QString objectsDirOf(const Config &config);
    static QString objectFilePath(const QString &objectsDir, const QString &objectId);

    // The longest body an upload to the request's bucket may have: the
    // bucket's size limit (and room for the other fields of a multipart
    // body), as last read; no limit for a bucket not known yet.
    qint64 uploadBodyLimit(const HttpRequest &req) const;

private:
    // Room for the fields of a multipart upload beside its file.
    static constexpr qint64 kMultipartFields = 64 * 1024;

    void loadBucketLimits();
    // An upload whose body was over the bucket's limit and was not read.
    HttpResponse refuseUnreadUpload(const HttpRequest &req, const QString &role, const QString &bucket);
    QString objectsDir() const;
    QString filePath(const QString &objectId) const;
    HttpResponse sendObject(const HttpRequest &req, const QString &objectId, const QJsonObject &metadata,
                            const QString &updatedAt);

    ServerContext &m_ctx;
    BucketLimits m_limits;
};

// The storage service's error body; the HTTP status is 400 for every
// client-side error (the semantic status travels in "statusCode").
HttpResponse storageError(int statusCode, const QString &code, const QString &error, const QString &message);

} // namespace storage
