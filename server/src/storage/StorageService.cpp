/*
 * Serves the object routes under /storage/v1/object: upload, download, list, remove, move, copy
 * and signed links. An object is a row in storage.objects plus a file named by the row's id, so
 * keys stay out of file paths and a move leaves the file alone. Where the caller's rights count, a
 * handler settles the role first, then checks bucket and key, runs its SQL in one callback and
 * turns the flags set there into an answer. Uploads and copies put their file in place inside that
 * callback; removals delete files after it. registerRoutes has to run before requests are served,
 * as it clears leftover files first.
 */
#include "storage/StorageService.h"

#include "core/BodyAdmission.h"
#include "core/Db.h"
#include "core/Jwt.h"
#include "core/Log.h"
#include "core/ServerContext.h"
#include "storage/StorageKeys.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace storage {

namespace {

// UTC with milliseconds and a literal Z, such as 2024-01-02T03:04:05.678Z. sendObject parses this
// form back for Last-Modified, and list sorts it as plain text, which works because its fixed
// width puts text order and time order in line.
const char *const kIsoMs = "to_char(%1 at time zone 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";

// The column goes into the SQL text as it is, not as a bound parameter, so pass column names
// written in the code, not request values.
QString iso(const char *column)
{
    return QString::fromLatin1(kIsoMs).arg(QLatin1String(column));
}

HttpResponse noSuchKey()
{
    return storageError(404, QStringLiteral("NoSuchKey"), QStringLiteral("not_found"), QStringLiteral("Object not found"));
}

HttpResponse noSuchBucket()
{
    return storageError(404, QStringLiteral("NoSuchBucket"), QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found"));
}

HttpResponse invalidKey(const QString &key)
{
    return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid Input"),
                        QStringLiteral("Invalid key: %1").arg(key));
}

// The 403 given here shows up in the body's statusCode; the HTTP status becomes 400 in
// storageError. A caller that needs a real 403 sets r.status afterwards, as signedInOnly and
// callerRole do.
HttpResponse accessDenied(const QString &message)
{
    return storageError(403, QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized"), message);
}

// A route for signed-in callers without a valid token. Without any token
// the refusal keeps its real status 403 (one of the two storage errors that
// do); a bad token's is a 400 like the other client errors.
HttpResponse signedInOnly(const Caller &c)
{
    if (c.token != Caller::Token::None)
        return accessDenied(QStringLiteral("invalid signature"));
    HttpResponse r = accessDenied(QStringLiteral("JWT is not authenticated"));
    r.status = 403;
    return r;
}

HttpResponse internalError()
{
    HttpResponse r = storageError(500, QStringLiteral("InternalError"), QStringLiteral("Internal Server Error"),
                                  QStringLiteral("Internal Server Error"));
    r.status = 500;
    return r;
}

// Maps a database error of an object statement to the storage error body.
HttpResponse fromDbError(const PgError &e)
{
    // SQLSTATE 23505 is a unique violation: the bucket already holds an object of that name. It
    // comes from a plain insert or from a move or copy onto a taken key, while an upsert handles
    // the conflict in its own statement.
    if (e.sqlstate == "23505")
        return storageError(409, QStringLiteral("KeyAlreadyExists"), QStringLiteral("Duplicate"),
                            QStringLiteral("The resource already exists"));
    // 42501 is insufficient privilege, which PostgreSQL also raises when a new row breaks a
    // row-level security policy.
    if (e.sqlstate == "42501")
        return accessDenied(QStringLiteral("new row violates row-level security policy"));
    // Classes 08 (connection), 53 (out of resources) and 57 (operator intervention, such as a
    // shutdown or a cancelled query) say nothing about the request itself, so they answer 503 and
    // a client may try again. Other states count as a bad request.
    if (e.sqlstate.startsWith("08") || e.sqlstate.startsWith("53") || e.sqlstate.startsWith("57")) {
        HttpResponse r = storageError(503, QStringLiteral("DatabaseError"), QStringLiteral("Service Unavailable"), e.message);
        r.status = 503;
        return r;
    }
    return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"), e.message);
}

// Role for a request: a valid bearer's role, else the api key's; a bad
// bearer is refused unless `tolerateBadToken` (plain downloads run as anon).
std::optional<HttpResponse> callerRole(const Caller &c, bool tolerateBadToken, QString *role)
{
    // An expired or invalid token either ends the request or drops it to anon; the role named in
    // such a token is not used. Whoever passes tolerateBadToken here must pass the same value to
    // claimsFor, or role and claims would no longer fit together.
    if (c.token == Caller::Token::Expired || c.token == Caller::Token::Invalid) {
        if (!tolerateBadToken)
            return accessDenied(c.token == Caller::Token::Expired ? QStringLiteral("\"exp\" claim timestamp check failed")
                                                                   : (c.tokenError.isEmpty() ? QStringLiteral("invalid signature") : c.tokenError));
        *role = QStringLiteral("anon");
        return std::nullopt;
    }
    *role = c.role.isEmpty() ? QStringLiteral("anon") : c.role;
    // The role decides under which rights runAs works, so a name outside the allowed list stops
    // here before any SQL runs.
    if (!Database::isAllowedRole(*role)) {
        HttpResponse r = storageError(403, QStringLiteral("AccessDenied"), QStringLiteral("Unauthorized"), QStringLiteral("invalid role"));
        r.status = 403;
        return r;
    }
    return std::nullopt;
}

// The counterpart of callerRole: where a bad token was turned into anon, its claims are dropped as
// well, so that the row rules do not see a user id from a token that failed its check.
QByteArray claimsFor(const Caller &c, bool tolerateBadToken)
{
    if (tolerateBadToken && c.token != Caller::Token::Valid && c.token != Caller::Token::None)
        return "{}";
    return c.claimsJson();
}

QString normalizeCacheControl(QByteArray value)
{
    value = value.trimmed();
    // Has to come before the digit test, since all_of is true for an empty range and would give
    // "max-age=" without a number.
    if (value.isEmpty())
        return QStringLiteral("no-cache");
    // A bare number is taken as seconds: "3600" becomes "max-age=3600", while "public, max-age=60"
    // passes through unchanged.
    bool digits = std::all_of(value.begin(), value.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits)
        return QStringLiteral("max-age=") + QString::fromLatin1(value);
    return QString::fromLatin1(value);
}

// Encodes each component by itself so that the slashes between them survive: bucket "team" with
// key "a b/c#1.png" gives "team/a%20b/c%231.png". Encoding the whole key at once would turn its
// slashes into %2F.
QString encodeKey(const QString &bucket, const QString &key)
{
    QStringList parts;
    parts.append(QString::fromLatin1(QUrl::toPercentEncoding(bucket)));
    for (const QString &p : key.split(QLatin1Char('/')))
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(p)));
    return parts.join(QLatin1Char('/'));
}

QByteArray httpDate(const QDateTime &t)
{
    // The C locale gives the English day and month names that HTTP dates require. The GMT is
    // literal text and converts nothing, so toUTC has to come first.
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// The object key exactly as the request path carries it after the bucket
// (empty components kept, so that they are refused rather than folded).
QString objectKey(const HttpRequest &req, const char *kind)
{
    // kind is the route's part between "object/" and the bucket, with its trailing slash, and must
    // match the registered pattern. With "sign/" and bucket "team", the path
    // /storage/v1/object/sign/team/a/b.png gives "a/b.png". A path that does not fit gives an
    // empty key, which isValidKey refuses.
    const QString bucket = req.param(QStringLiteral("bucket"));
    const QString prefix = QStringLiteral("/storage/v1/object/") + QLatin1String(kind) + bucket + QLatin1Char('/');
    if (!req.path.startsWith(prefix))
        return QString();
    return req.path.mid(prefix.size());
}

// The row of one stored object as a download needs it; the id stays empty
// when there is no such object (or the caller may not see it).
struct ObjectRow
{
    QString id;
    QJsonObject metadata;
    QString updated;
};

// Sees what the transaction's role may see: under runAs the row rules apply, under runPrivileged
// the caller of this function must have settled the right to read beforehand.
ObjectRow readObjectRow(Tx &tx, const QString &bucket, const QString &key)
{
    const PgResult res = tx.exec(("select id::text, metadata, " + iso("updated_at")
                                  + " from storage.objects where bucket_id = $1 and name = $2").toUtf8(),
                                 {bucket, key});
    ObjectRow row;
    if (res.rowCount() == 0)
        return row;
    row.id = res.text(0, 0);
    row.metadata = res.json(0, 1).toObject();
    row.updated = res.text(0, 2);
    return row;
}

// Whether the caller's role holds the table right `privilege` on the object
// rows at all (the row rules then decide which rows it reaches).
bool mayWrite(Tx &tx, const char *privilege)
{
    // Without a user argument has_table_privilege asks about the current role, so this must run
    // inside the runAs transaction of the caller being judged.
    const PgResult res = tx.exec("select has_table_privilege('storage.objects', $1)", {QString::fromLatin1(privilege)});
    return res.rowCount() == 1 && res.raw(0, 0) == "t";
}

// Gives the copy of an object the bytes of its source: a second name of
// the same file where the file system allows, else a copy.
bool linkObjectFile(const QString &source, const QString &copy)
{
    if (source.isEmpty() || copy.isEmpty())
        return false;
    // Both names share one set of bytes after this. That holds up because uploads do not write
    // into an existing object file: they rename a new one over its name, and the other name keeps
    // the old bytes. Code that changed a file in place would change its copies too.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(copy).constData()) == 0)
        return true;
    // A leftover file under the new id would also stop QFile::copy, which does not overwrite, so
    // it is removed first. Other link errors, such as a file system without hard links, go
    // straight to the copy.
    if (errno == EEXIST)
        QFile::remove(copy);
    return QFile::copy(source, copy);
}

} // namespace

// The body carries the precise code as a string while the HTTP status is coarser:
// storageError(404, ...) sends status 400 with "statusCode":"404", and storageError(503, ...)
// sends 503. Clients therefore have to read the body to tell a missing object from a bad request.
HttpResponse storageError(int statusCode, const QString &code, const QString &error, const QString &message)
{
    const QJsonObject o{{QStringLiteral("statusCode"), QString::number(statusCode)},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("error"), error},
                        {QStringLiteral("message"), message}};
    return HttpResponse::json(statusCode >= 500 ? statusCode : 400, o);
}

StorageService::StorageService(ServerContext &ctx)
    : m_ctx(ctx)
{
}

// Without a configured data folder the path hangs on the working directory, so a start from
// another folder would look for the objects elsewhere.
QString StorageService::objectsDirOf(const Config &config)
{
    QString base = config.dataDir;
    if (base.isEmpty())
        base = QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("storage/objects"));
}

// Parsing and printing the id again means that nothing but a plain uuid can become a file name;
// text such as "../x" gives a null uuid and an empty path. Callers must test for that empty path
// before they open, rename or remove anything.
QString StorageService::objectFilePath(const QString &objectsDir, const QString &objectId)
{
    // Object ids come from the database (uuid); re-checked before use.
    const QUuid id = QUuid::fromString(objectId);
    if (id.isNull())
        return {};
    return QDir(objectsDir).filePath(id.toString(QUuid::WithoutBraces));
}

QString StorageService::objectsDir() const
{
    return objectsDirOf(m_ctx.config);
}

QString StorageService::filePath(const QString &objectId) const
{
    return objectFilePath(objectsDir(), objectId);
}

// Meant for the start, before requests are served: it deletes each file that begins with
// ".upload-", and an upload still being written at that moment would lose its temporary file.
void StorageService::removeOrphanFiles()
{
    // Files whose row is gone (rows deleted by SQL, e.g. with an account) and
    // uploads interrupted before their row was written.
    QSet<QString> live;
    try {
        m_ctx.db->runPrivileged([&](Tx &tx) {
            const PgResult res = tx.exec("select id::text from storage.objects");
            for (int i = 0; i < res.rowCount(); ++i)
                live.insert(res.text(i, 0));
        });
    } catch (const DbError &) {
        // Giving up here matters: with the list of live ids empty or partial, the loop below would
        // take stored objects for orphans and delete them.
        return;
    }
    QDir dir(objectsDir());
    // Stored objects are for the service's user only (older data folders
    // were made readable for everyone).
    const auto privateDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const auto privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The folder is made before its permissions are set, so a first start works as well. The
    // parent folder, the last "storage" in the path, is closed in the same way.
    QDir().mkpath(objectsDir());
    QFile::setPermissions(QFileInfo(objectsDir()).absolutePath(), privateDir);
    QFile::setPermissions(objectsDir(), privateDir);
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden))
        if (f.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                               | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther))
            QFile::setPermissions(f.absoluteFilePath(), privateFile);
    int removed = 0;
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
        // The id text must match the file name exactly, which works because both objectFilePath
        // and PostgreSQL write a uuid in lower case with hyphens and no braces. A file that is
        // neither an upload leftover nor named by a uuid is left alone. The Hidden filter is
        // needed since upload names begin with a dot.
        const bool orphan = name.startsWith(QLatin1String(".upload-"))
                            || (!QUuid::fromString(name).isNull() && !live.contains(name));
        if (orphan && dir.remove(name))
            ++removed;
    }
    if (removed)
        klog::info(QStringLiteral("storage: removed %1 orphaned files").arg(removed));
}

void StorageService::registerRoutes()
{
    removeOrphanFiles();
    loadBucketLimits();
    Router &r = m_ctx.router;
    const QString base = QStringLiteral("/storage/v1/object");
    // Public and signed downloads are used without an api key (browsers).
    r.add("GET", base + QStringLiteral("/public/{bucket}/{*path}"),
          [this](HttpRequest &q) { return downloadPublic(q); }, RouteOptions{.apiKey = false});
    // HEAD shares the handlers of GET; sendObject looks at the method and leaves the bytes out.
    r.add("HEAD", base + QStringLiteral("/public/{bucket}/{*path}"),
          [this](HttpRequest &q) { return downloadPublic(q); }, RouteOptions{.apiKey = false});
    r.add("GET", base + QStringLiteral("/sign/{bucket}/{*path}"),
          [this](HttpRequest &q) { return downloadSigned(q); }, RouteOptions{.apiKey = false});
    r.add("POST", base + QStringLiteral("/sign/{bucket}/{*path}"),
          [this](HttpRequest &q) { return createSignedUrl(q); });
    r.add("GET", base + QStringLiteral("/info/authenticated/{bucket}/{*path}"),
          [this](HttpRequest &q) { return info(q, Access::SignedIn); });
    r.add("GET", base + QStringLiteral("/info/public/{bucket}/{*path}"),
          [this](HttpRequest &q) { return info(q, Access::Public); }, RouteOptions{.apiKey = false});
    r.add("GET", base + QStringLiteral("/info/{bucket}/{*path}"),
          [this](HttpRequest &q) { return info(q, Access::Plain); });
    r.add("GET", base + QStringLiteral("/authenticated/{bucket}/{*path}"),
          [this](HttpRequest &q) { return download(q, true); });
    r.add("POST", base + QStringLiteral("/list/{bucket}"),
          [this](HttpRequest &q) { return list(q); });
    r.add("POST", base + QStringLiteral("/move"),
          [this](HttpRequest &q) { return moveOrCopy(q, false); });
    r.add("POST", base + QStringLiteral("/copy"),
          [this](HttpRequest &q) { return moveOrCopy(q, true); });
    r.add("DELETE", base + QStringLiteral("/{bucket}"),
          [this](HttpRequest &q) { return remove(q); });
    // An upload over its bucket's size limit, or a large one without a
    // signed-in user, is refused before its body is read; so is one that
    // found no room in time, in this service's own words.
    const RouteOptions uploads{.bodyLimit = [this](const HttpRequest &q) { return uploadBodyLimit(q); },
                               .answersUnreadBody = true,
                               .largeBodyNeedsUser = true,
                               .answersBodyWithoutRoom = true};
    r.add("POST", base + QStringLiteral("/{bucket}/{*path}"),
          [this](HttpRequest &q) { return upload(q, false); }, uploads);
    r.add("PUT", base + QStringLiteral("/{bucket}/{*path}"),
          [this](HttpRequest &q) { return upload(q, true); }, uploads);
    r.add("GET", base + QStringLiteral("/{bucket}/{*path}"),
          [this](HttpRequest &q) { return download(q, false); });
    r.add("HEAD", base + QStringLiteral("/{bucket}/{*path}"),
          [this](HttpRequest &q) { return download(q, false); });
}

// Handles POST (a new object, or an overwrite with x-upsert) and PUT (replace, where the object
// must exist). The cheap checks come first, then the bytes go to a temporary file, and the row
// write and the rename share one transaction callback.
HttpResponse StorageService::upload(HttpRequest &req, bool replace)
{
    QString role;
    if (auto refused = callerRole(req.caller, false, &role))
        return *refused;
    const QString bucket = req.param(QStringLiteral("bucket"));
    const QString key = objectKey(req, "");
    if (!isValidBucket(bucket))
        return noSuchBucket();
    if (!isValidKey(key))
        return invalidKey(key);
    // These two answers come after the bucket and key checks but before req.body is touched,
    // because in both cases the body was not taken in and must not be stored as if it were the
    // object.
    if (req.bodyWithoutRoom) {
        HttpResponse r = storageError(503, QStringLiteral("SlowDown"), QStringLiteral("Service Unavailable"),
                                      QStringLiteral("The server is busy receiving other uploads; send the upload again"));
        r.header("Retry-After", "5");
        return r;
    }
    if (req.bodyUnread)
        return refuseUnreadUpload(req, role, bucket);

    QByteArray data = req.body;
    QByteArray contentType = req.header("content-type");
    QByteArray cacheControl = req.header("cache-control");
    // In a multipart upload the type of the file part replaces the request's own; otherwise the
    // multipart/form-data header with its boundary would be stored as the object's type. The
    // cacheControl field wins over the request's Cache-Control header when it is given.
    if (contentType.toLower().startsWith("multipart/form-data")) {
        const UploadBody parsed = parseMultipart(contentType, req.body);
        if (!parsed.ok)
            return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                                QStringLiteral("The upload body could not be read"));
        data = parsed.data;
        contentType = parsed.contentType;
        if (!parsed.cacheControl.isEmpty())
            cacheControl = parsed.cacheControl;
    }
    if (contentType.isEmpty())
        contentType = "text/plain;charset=UTF-8";
    // Both are sent back as response headers on every download.
    if (!isHeaderSafe(contentType))
        return storageError(415, QStringLiteral("InvalidMimeType"), QStringLiteral("invalid_mime_type"),
                            QStringLiteral("mime type %1 is not supported").arg(QString::fromLatin1(contentType)));
    if (!isHeaderSafe(cacheControl))
        return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                            QStringLiteral("Invalid cacheControl"));
    // x-upsert has no effect on PUT, which takes the replace path anyway.
    const bool upsert = !replace && req.header("x-upsert").trimmed().toLower() == "true";

    const QByteArray md5 = QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // The eTag is the MD5 of the bytes in hex, stored with its quotes because sendObject sends it
    // as it stands. Sizes are stored as doubles, the number type of JSON, and are exact up to 2^53
    // bytes. moveOrCopy reads size and mimetype back from here to apply the bucket's limits.
    const QJsonObject metadata{{QStringLiteral("eTag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(md5))},
                               {QStringLiteral("size"), double(data.size())},
                               {QStringLiteral("mimetype"), QString::fromLatin1(contentType)},
                               {QStringLiteral("cacheControl"), normalizeCacheControl(cacheControl)},
                               {QStringLiteral("lastModified"), now},
                               {QStringLiteral("contentLength"), double(data.size())},
                               {QStringLiteral("httpStatusCode"), 200}};

    // The bytes go to a temporary file first; it takes the object's name
    // only once the row is written.
    QDir().mkpath(objectsDir());
    // The temporary file lies in the same folder as the final one, so the later rename stays
    // within one file system and replaces an older file in one step. The prefix is what
    // removeOrphanFiles looks for, so change both together.
    const QString temp = QDir(objectsDir()).filePath(
        QStringLiteral(".upload-%1").arg(QString::fromLatin1(jwt::randomHex(12))));
    {
        QFile f(temp);
        // A short write or a failed flush, as on a full disk, ends the upload here, before any row
        // refers to the bytes.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.flush()) {
            QFile::remove(temp);
            klog::warn(QStringLiteral("storage: cannot write an upload"));
            return internalError();
        }
        f.close();
    }

    // A return inside the callback leaves only the callback, so these flags carry the reason out
    // and are read in a fixed order after the transaction.
    bool bucketFound = false;
    std::optional<HttpResponse> bucketRefusal;
    bool updateRefused = false;
    QString objectId;
    const QString sub = req.caller.userId();
    try {
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            const std::optional<BucketRules> rules = BucketRules::read(tx, bucket);
            bucketFound = rules.has_value();
            if (!rules)
                return;
            // Each upload that reaches its bucket refreshes the remembered limits, as
            // refuseUnreadUpload and moveOrCopy do.
            m_limits.note(bucket, *rules);
            // Judges the bytes actually received and the type of the file part, not the announced
            // content length.
            bucketRefusal = rules->refusal(data.size(), contentType);
            if (bucketRefusal)
                return;
            // The statements cast the owner to uuid, which would fail on a subject that is no
            // uuid. Such a caller, or one without a user id, stores an object without an owner.
            const QVariant owner = QUuid::fromString(sub).isNull() ? QVariant() : QVariant(sub);
            PgResult res;
            if (replace) {
                // An object the caller cannot see is missing as far as it
                // knows; one it sees but may not change is refused.
                const PgResult seen = tx.exec("select 1 from storage.objects where bucket_id = $1 and name = $2",
                                              {bucket, key});
                if (seen.rowCount() == 0)
                    return;
                // The table right is asked for first, so a role that lacks it gets the flagged
                // refusal instead of a failing statement.
                if (!mayWrite(tx, "UPDATE")) {
                    updateRefused = true;
                    return;
                }
                res = tx.exec("update storage.objects set metadata = $3::jsonb, owner = $4::uuid, owner_id = $5::text,"
                              " updated_at = now(), last_accessed_at = now()"
                              " where bucket_id = $1 and name = $2 returning id::text",
                              {bucket, key, metadata, owner, owner});
            } else if (upsert) {
                // On a conflict the existing row keeps its id, so returning names the file already
                // in place and the rename below swaps its bytes. The new uploader also becomes the
                // owner.
                res = tx.exec("insert into storage.objects (bucket_id, name, owner, owner_id, metadata)"
                              " values ($1, $2, $4::uuid, $5::text, $3::jsonb)"
                              " on conflict (bucket_id, name) do update set metadata = excluded.metadata,"
                              " owner = excluded.owner, owner_id = excluded.owner_id,"
                              " updated_at = now(), last_accessed_at = now()"
                              " returning id::text",
                              {bucket, key, metadata, owner, owner});
            } else {
                res = tx.exec("insert into storage.objects (bucket_id, name, owner, owner_id, metadata)"
                              " values ($1, $2, $4::uuid, $5::text, $3::jsonb) returning id::text",
                              {bucket, key, metadata, owner, owner});
            }
            // A replace can find the row by select and still update none, when the row rules let
            // the caller read it but not change it. That counts as a refusal.
            if (res.rowCount() == 0) {
                updateRefused = replace;
                return;
            }
            objectId = res.text(0, 0);
            const QString target = filePath(objectId);
            // The rename happens inside the callback on purpose: if it fails, the exception leaves
            // the callback and the request fails instead of answering 200 for an object without
            // bytes. 58030 is PostgreSQL's code for an I/O error, borrowed here so that the catch
            // below can tell this case from a real database error.
            if (target.isEmpty() || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
                PgError e;
                e.sqlstate = "58030";
                e.message = QStringLiteral("could not store the object");
                throw DbError(e);
            }
        });
    } catch (const DbError &e) {
        QFile::remove(temp);
        if (e.error.sqlstate == "58030")
            return internalError();
        return fromDbError(e.error);
    }
    // After a successful rename the temporary name is gone and this does nothing; after an early
    // return from the callback it removes the unused bytes.
    QFile::remove(temp);
    if (!bucketFound)
        return noSuchBucket();
    if (bucketRefusal)
        return *bucketRefusal;
    if (updateRefused)
        return accessDenied(QStringLiteral("new row violates row-level security policy"));
    // Reached with an empty id when a replace found no visible object; the other ways to end
    // without an id were answered above.
    if (objectId.isEmpty())
        return noSuchKey();
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("Id"), objectId},
                                               {QStringLiteral("Key"), bucket + QLatin1Char('/') + key}});
}

// Finds the right refusal for an upload whose body was left unread. It reads the bucket afresh
// instead of relying on the remembered limits, since those may be what turned the upload away by
// mistake.
HttpResponse StorageService::refuseUnreadUpload(const HttpRequest &req, const QString &role, const QString &bucket)
{
    // A large upload without a user: the front did not take its body, as
    // the buckets' row rules let only signed-in users write.
    if (!req.caller.isService() && req.caller.userId().isEmpty()
        && req.header("content-length").toLongLong() > http::kSmallBody)
        return accessDenied(QStringLiteral("new row violates row-level security policy"));
    std::optional<BucketRules> rules;
    try {
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            rules = BucketRules::read(tx, bucket);
        }, nullptr, true);
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    // The bucket is gone, so its remembered limits go too.
    if (!rules) {
        m_limits.forget(bucket);
        return noSuchBucket();
    }
    m_limits.note(bucket, *rules);
    const bool multipart = req.header("content-type").toLower().startsWith("multipart/form-data");
    // The content length of a multipart upload also counts the boundaries, part headers and
    // fields, so an allowance is taken off before the comparison. A raw upload announces exactly
    // its object's size.
    const qint64 announced = req.header("content-length").toLongLong() - (multipart ? kMultipartFields : 0);
    if (!rules->allowsSize(announced))
        return entityTooLarge();
    // The bucket's limit was raised since it was last read: the upload may
    // come again.
    return storageError(503, QStringLiteral("SlowDown"), QStringLiteral("Service Unavailable"),
                        QStringLiteral("The bucket's limits changed; send the upload again"));
}

// Builds the answer for the download handlers. It checks no rights, so call it only with a row
// that was read under the caller's role, from a public bucket or by a valid signature.
HttpResponse StorageService::sendObject(const HttpRequest &req, const QString &objectId, const QJsonObject &metadata,
                                        const QString &updatedAt)
{
    QFile f(filePath(objectId));
    // A row whose file cannot be opened is answered like a missing object. HEAD opens the file
    // too, so it gives the same answer in that case.
    if (filePath(objectId).isEmpty() || !f.open(QIODevice::ReadOnly))
        return noSuchKey();
    const QByteArray data = req.method == "HEAD" ? QByteArray() : f.readAll();
    QByteArray type = metadata.value(QStringLiteral("mimetype")).toString().toUtf8();
    if (type.isEmpty())
        type = "application/octet-stream";
    HttpResponse r = HttpResponse::raw(200, data, type);
    // The type is whatever the uploader said: a member's "image" sent as a
    // page must not run as one at this origin when a link to it (a signed
    // or public URL) is opened in a browser.
    r.header("X-Content-Type-Options", "nosniff");
    r.header("Content-Security-Policy", "default-src 'none'; sandbox");
    const QString cache = metadata.value(QStringLiteral("cacheControl")).toString();
    if (!cache.isEmpty())
        r.header("Cache-Control", cache.toLatin1());
    const QString etag = metadata.value(QStringLiteral("eTag")).toString();
    if (!etag.isEmpty())
        r.header("ETag", etag.toLatin1());
    // updatedAt is the text made by iso(); if it does not parse, the header is left out rather
    // than sent with a wrong date.
    const QDateTime modified = QDateTime::fromString(updatedAt, Qt::ISODateWithMs);
    if (modified.isValid())
        r.header("Last-Modified", httpDate(modified));
    const QString download = req.query.hasQueryItem(QStringLiteral("download"))
                                 ? req.queryValue(QStringLiteral("download"))
                                 : QString();
    // The parameter's presence asks for an attachment, its value names it. For the key "a/b.png",
    // "?download" gives b.png, and "?download=x;y.png" gives x_y.png, because safeDownloadName
    // replaces characters that would break the quoted header value.
    if (req.query.hasQueryItem(QStringLiteral("download"))) {
        const QString name = safeDownloadName(download.isEmpty()
                                                  ? req.param(QStringLiteral("path")).section(QLatin1Char('/'), -1)
                                                  : download);
        r.header("Content-Disposition", "attachment; filename=\"" + name.toUtf8() + "\"");
    }
    return r;
}

// Serves two routes. With requireUser a valid token is a must; without it an expired or invalid
// token is tolerated and the request goes on as anon, so a client with a stale session still reads
// what anon may read.
HttpResponse StorageService::download(HttpRequest &req, bool requireUser)
{
    QString role;
    if (requireUser && req.caller.token != Caller::Token::Valid)
        return signedInOnly(req.caller);
    if (auto refused = callerRole(req.caller, !requireUser, &role))
        return *refused;
    const QString bucket = req.param(QStringLiteral("bucket"));
    const QString key = objectKey(req, requireUser ? "authenticated/" : "");
    if (!isValidBucket(bucket))
        return noSuchBucket();
    if (!isValidKey(key))
        return invalidKey(key);
    ObjectRow row;
    try {
        // The same flag as for callerRole above, so that role and claims agree.
        m_ctx.db->runAs(role, claimsFor(req.caller, !requireUser), [&](Tx &tx) {
            row = readObjectRow(tx, bucket, key);
        }, nullptr, true);
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    // An object hidden by the row rules and one that does not exist look the same here, so the
    // answer does not give away which it was.
    if (row.id.isEmpty())
        return noSuchKey();
    return sendObject(req, row.id, row.metadata, row.updated);
}

HttpResponse StorageService::downloadPublic(HttpRequest &req)
{
    const QString bucket = req.param(QStringLiteral("bucket"));
    const QString key = objectKey(req, "public/");
    if (!isValidBucket(bucket))
        return noSuchBucket();
    if (!isValidKey(key))
        return invalidKey(key);
    bool isPublic = false;
    ObjectRow row;
    try {
        // Public buckets are readable by anyone, without policies.
        m_ctx.db->runPrivileged([&](Tx &tx) {
            const PgResult b = tx.exec("select public from storage.buckets where id = $1", {bucket});
            // This test stands in for the row rules, which do not apply in a privileged
            // transaction, so it has to come before the object is read. A bucket that is private
            // and one that does not exist both end as NoSuchBucket.
            isPublic = b.rowCount() == 1 && b.text(0, 0) == QLatin1String("t");
            if (!isPublic)
                return;
            row = readObjectRow(tx, bucket, key);
        });
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    if (!isPublic)
        return noSuchBucket();
    if (row.id.isEmpty())
        return noSuchKey();
    return sendObject(req, row.id, row.metadata, row.updated);
}

// Deletes the rows first and the files only once runAs has returned. In the other order, a failed
// statement would leave rows whose bytes are already gone.
HttpResponse StorageService::remove(HttpRequest &req)
{
    QString role;
    if (auto refused = callerRole(req.caller, false, &role))
        return *refused;
    const QString bucket = req.param(QStringLiteral("bucket"));
    if (!isValidBucket(bucket))
        return noSuchBucket();
    bool ok = false;
    const QJsonObject body = req.jsonObject(&ok);
    const QJsonArray prefixes = body.value(QStringLiteral("prefixes")).toArray();
    // toArray gives an empty array for a missing or wrong value, so the size tests cover those as
    // well.
    if (!ok || !body.value(QStringLiteral("prefixes")).isArray() || prefixes.isEmpty() || prefixes.size() > 1000)
        return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                            QStringLiteral("body/prefixes must NOT have fewer than 1 items or more than 1000 items"));
    QJsonArray keys;
    // The whole list is checked before the SQL runs: one bad key refuses the request and nothing
    // is deleted.
    for (const QJsonValue &v : prefixes) {
        if (!v.isString() || !isValidKey(v.toString()))
            return invalidKey(v.toString());
        keys.append(v);
    }
    QByteArray result;
    QJsonArray ids;
    try {
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            // A role without the right to delete (anon) has every object
            // hidden from its removal: nothing goes, and the answer is the
            // empty list a stranger gets, not a refusal.
            if (!mayWrite(tx, "DELETE")) {
                result = "[]";
                return;
            }
            // One statement deletes and reports. The first column is the answer for the client,
            // the second the ids whose files have to go. json_agg over no rows is null, hence the
            // coalesce to an empty list. Keys that are missing or closed to the caller do not
            // appear in either column, so their files stay.
            const QByteArray sql =
                "with d as (delete from storage.objects where bucket_id = $1"
                " and name in (select jsonb_array_elements_text($2::jsonb)) returning *)"
                " select coalesce(json_agg(json_build_object('name', name, 'bucket_id', bucket_id, 'owner', owner,"
                " 'owner_id', owner_id, 'id', id, 'version', version, 'metadata', metadata,"
                " 'user_metadata', user_metadata, 'created_at', " + iso("created_at").toUtf8()
                + ", 'updated_at', " + iso("updated_at").toUtf8() + ", 'last_accessed_at', "
                + iso("last_accessed_at").toUtf8() + ")), '[]')::text, coalesce(json_agg(id), '[]')::text from d";
            const PgResult res = tx.exec(sql, {bucket, keys});
            result = res.raw(0, 0);
            ids = QJsonDocument::fromJson(res.raw(0, 1)).array();
        });
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    // The result of the removal is not checked: a file that stays behind no longer has a row, and
    // removeOrphanFiles deletes it at the next start.
    for (const QJsonValue &id : ids) {
        const QString path = filePath(id.toString());
        if (!path.isEmpty())
            QFile::remove(path);
    }
    return HttpResponse::raw(200, result, "application/json");
}

// Turns the caller's present right to read an object into a link that works without an api key
// until it expires.
HttpResponse StorageService::createSignedUrl(HttpRequest &req)
{
    QString role;
    if (auto refused = callerRole(req.caller, false, &role))
        return *refused;
    const QString bucket = req.param(QStringLiteral("bucket"));
    const QString key = objectKey(req, "sign/");
    if (!isValidBucket(bucket))
        return noSuchBucket();
    if (!isValidKey(key))
        return invalidKey(key);
    const QJsonObject body = req.jsonObject();
    // A missing or non-numeric value becomes 0 and fractions are cut off, so 0.5 is refused and
    // 1.9 counts as one second.
    const qint64 expiresIn = qint64(body.value(QStringLiteral("expiresIn")).toDouble(0));
    if (expiresIn < 1)
        return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                            QStringLiteral("body/expiresIn must be >= 1"));
    bool found = false;
    try {
        // This is where the right to read is settled, under the caller's own role. downloadSigned
        // reads with full rights later, so without this check a caller could sign links to objects
        // it cannot see.
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            const PgResult res = tx.exec("select 1 from storage.objects where bucket_id = $1 and name = $2", {bucket, key});
            found = res.rowCount() > 0;
        }, nullptr, true);
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    if (!found)
        return noSuchKey();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The lifetime is capped at 10 * 365 * 86400 = 315360000 seconds, about ten years: at time
    // 1000, expiresIn 60 gives exp 1060. The url claim holds the plain bucket and key, not the
    // encoded form, because downloadSigned compares it with the plain values.
    const QJsonObject claims{{QStringLiteral("url"), bucket + QLatin1Char('/') + key},
                             {QStringLiteral("iat"), double(now)},
                             {QStringLiteral("exp"), double(now + std::min<qint64>(expiresIn, 10LL * 365 * 86400))}};
    const QByteArray token = jwt::sign(claims, m_ctx.config.jwtSecret);
    // The path is relative to /storage/v1, so the client has to put that base in front.
    const QString url = QStringLiteral("/object/sign/") + encodeKey(bucket, key) + QStringLiteral("?token=")
                        + QString::fromLatin1(token);
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("signedURL"), url}});
}

HttpResponse StorageService::downloadSigned(HttpRequest &req)
{
    const QString bucket = req.param(QStringLiteral("bucket"));
    const QString key = objectKey(req, "sign/");
    if (!isValidBucket(bucket))
        return noSuchBucket();
    if (!isValidKey(key))
        return invalidKey(key);
    const QByteArray token = req.queryValue(QStringLiteral("token")).toLatin1();
    if (token.isEmpty())
        return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                            QStringLiteral("querystring must have required property 'token'"));
    const jwt::Result v = jwt::verify(token, m_ctx.config.jwtSecret);
    if (!v.ok())
        return storageError(400, QStringLiteral("InvalidJWT"), QStringLiteral("invalid_jwt"),
                            v.status == jwt::Result::Status::Expired ? QStringLiteral("jwt expired") : QStringLiteral("invalid signature"));
    // Binds the token to one object: a link signed for "team/a.png" does not open "team/b.png". A
    // token signed with the same secret for another purpose fails here too, unless it carries a
    // matching url claim.
    if (v.claims.value(QStringLiteral("url")).toString() != bucket + QLatin1Char('/') + key)
        return storageError(400, QStringLiteral("InvalidSignature"), QStringLiteral("invalid_signature"),
                            QStringLiteral("The url do not match the signature"));
    ObjectRow row;
    try {
        // The signature stands for the right to read this one object.
        m_ctx.db->runPrivileged([&](Tx &tx) {
            row = readObjectRow(tx, bucket, key);
        });
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    if (row.id.isEmpty())
        return noSuchKey();
    return sendObject(req, row.id, row.metadata, row.updated);
}

// Shows one level of a bucket as folders and files. Folders do not exist as rows; they are derived
// from the keys below the prefix, so sorting and paging can only happen after all matching rows
// were read and grouped.
HttpResponse StorageService::list(HttpRequest &req)
{
    QString role;
    if (auto refused = callerRole(req.caller, false, &role))
        return *refused;
    const QString bucket = req.param(QStringLiteral("bucket"));
    if (!isValidBucket(bucket))
        return noSuchBucket();
    const QJsonObject body = req.jsonObject();
    QString prefix = body.value(QStringLiteral("prefix")).toString();
    // The added slash keeps siblings apart: "docs" becomes "docs/" and so does not match
    // "docs2/x.txt". An empty prefix lists the top level.
    if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    // A missing or non-numeric limit gives 100, 0 gives 1 and 5000 gives 1000; a negative offset
    // counts as 0.
    const int limit = std::clamp(body.value(QStringLiteral("limit")).toInt(100), 1, 1000);
    const int offset = std::max(0, body.value(QStringLiteral("offset")).toInt(0));
    const QString search = body.value(QStringLiteral("search")).toString();
    const QJsonObject sortBy = body.value(QStringLiteral("sortBy")).toObject();
    const QString sortColumn = sortBy.value(QStringLiteral("column")).toString(QStringLiteral("name"));
    const bool descending = sortBy.value(QStringLiteral("order")).toString().toLower() == QLatin1String("desc");

    QJsonArray folders, files;
    try {
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            folders = QJsonArray();
            files = QJsonArray();
            const PgResult res = tx.exec(("select name, id::text, metadata, " + iso("created_at") + ", "
                                          + iso("updated_at") + ", " + iso("last_accessed_at")
                                          + " from storage.objects where bucket_id = $1 and starts_with(name, $2)"
                                            " order by name")
                                             .toUtf8(),
                                         {bucket, prefix});
            QSet<QString> seenFolders;
            for (int i = 0; i < res.rowCount(); ++i) {
                // With prefix "a/" the keys a/b/1.txt, a/b/2.txt and a/x.txt leave the rests
                // b/1.txt, b/2.txt and x.txt. The first two show up as one folder "b", the last as
                // a file.
                const QString rest = res.text(i, 0).mid(prefix.size());
                const int slash = rest.indexOf(QLatin1Char('/'));
                const QString name = slash >= 0 ? rest.left(slash) : rest;
                // The search looks only at the start of the name on this level, in any letter
                // case; a match deeper down does not bring up its folder.
                if (!search.isEmpty() && !name.startsWith(search, Qt::CaseInsensitive))
                    continue;
                if (slash >= 0) {
                    if (seenFolders.contains(name))
                        continue;
                    seenFolders.insert(name);
                    // The null id is what marks an entry as a folder, since files carry theirs.
                    folders.append(QJsonObject{{QStringLiteral("name"), name},
                                               {QStringLiteral("id"), QJsonValue::Null},
                                               {QStringLiteral("updated_at"), QJsonValue::Null},
                                               {QStringLiteral("created_at"), QJsonValue::Null},
                                               {QStringLiteral("last_accessed_at"), QJsonValue::Null},
                                               {QStringLiteral("metadata"), QJsonValue::Null}});
                } else {
                    files.append(QJsonObject{{QStringLiteral("name"), name},
                                             {QStringLiteral("id"), res.text(i, 1)},
                                             {QStringLiteral("updated_at"), res.text(i, 4)},
                                             {QStringLiteral("created_at"), res.text(i, 3)},
                                             {QStringLiteral("last_accessed_at"), res.text(i, 5)},
                                             {QStringLiteral("metadata"), res.json(i, 2)}});
                }
            }
        }, nullptr, true);
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    QList<QJsonObject> all;
    for (const QJsonValue &v : folders)
        all.append(v.toObject());
    QList<QJsonObject> fileList;
    for (const QJsonValue &v : files)
        fileList.append(v.toObject());
    // An unknown column falls back to name instead of being an error. The request's text is
    // compared here and not put into the SQL.
    const QString column = (sortColumn == QLatin1String("created_at") || sortColumn == QLatin1String("updated_at")
                            || sortColumn == QLatin1String("last_accessed_at"))
                               ? sortColumn
                               : QStringLiteral("name");
    // Only files are sorted by the chosen column, since folders have no dates. The sort is stable,
    // so files with the same date keep the name order of the query.
    std::stable_sort(fileList.begin(), fileList.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        return a.value(column).toString() < b.value(column).toString();
    });
    all += fileList;
    // Reverses the joined list, so folders come first when ascending and last when descending.
    if (descending)
        std::reverse(all.begin(), all.end());
    QJsonArray out;
    // The limit applies to folders and files together, and an offset past the end gives an empty
    // list.
    for (int i = offset; i < all.size() && out.size() < limit; ++i)
        out.append(all[i]);
    return HttpResponse::json(200, out);
}

} // namespace storage

namespace storage {

// Moves or copies within a bucket or to another. A move changes only the row, because the file is
// named by the id; a copy gets a row and a file name of its own.
HttpResponse StorageService::moveOrCopy(HttpRequest &req, bool copy)
{
    QString role;
    if (auto refused = callerRole(req.caller, false, &role))
        return *refused;
    bool ok = false;
    const QJsonObject body = req.jsonObject(&ok);
    // ok is tested inside the loop, so a body that is no JSON object is reported as lacking
    // bucketId, the first field.
    for (const char *field : {"bucketId", "sourceKey", "destinationKey"})
        if (!ok || !body.value(QLatin1String(field)).isString())
            return storageError(400, QStringLiteral("InvalidRequest"), QStringLiteral("Bad Request"),
                                QStringLiteral("body must have required property '%1'").arg(QLatin1String(field)));
    const QString bucket = body.value(QStringLiteral("bucketId")).toString();
    const QString from = body.value(QStringLiteral("sourceKey")).toString();
    const QString to = body.value(QStringLiteral("destinationKey")).toString();
    QString toBucket = body.value(QStringLiteral("destinationBucket")).toString();
    if (toBucket.isEmpty())
        toBucket = bucket;
    if (!isValidBucket(bucket) || !isValidBucket(toBucket))
        return noSuchBucket();
    if (!isValidKey(from))
        return invalidKey(from);
    if (!isValidKey(to))
        return invalidKey(to);

    // Carries the result out of the callback, where a return cannot answer the request. It starts
    // as Done, so each path that stops early has to set its own value.
    enum class Outcome { Done, NoBucket, NotFound, Refused, OutOfRules };
    Outcome outcome = Outcome::Done;
    std::optional<HttpResponse> bucketRefusal;
    QString copyId;
    QString made; // a copy's file, removed again when its row is not kept
    try {
        m_ctx.db->runAs(role, req.caller.claimsJson(), [&](Tx &tx) {
            made.clear();
            // The limits that count are those of the destination; the source bucket needs no look,
            // as the object already lies there.
            const std::optional<BucketRules> rules = BucketRules::read(tx, toBucket);
            if (!rules) {
                outcome = Outcome::NoBucket;
                return;
            }
            m_limits.note(toBucket, *rules);
            // The source as the caller sees it: a hidden one is not found.
            const PgResult source = tx.exec("select id::text, metadata, user_metadata from storage.objects"
                                            " where bucket_id = $1 and name = $2",
                                            {bucket, from});
            if (source.rowCount() == 0) {
                outcome = Outcome::NotFound;
                return;
            }
            // A copy adds a row and a move changes one, so they need different table rights.
            if (!mayWrite(tx, copy ? "INSERT" : "UPDATE")) {
                outcome = Outcome::Refused;
                return;
            }
            // The destination bucket takes the object as it would take its
            // upload: the same size and type limits.
            const QJsonObject metadata = source.json(0, 1).toObject();
            const QJsonValue size = metadata.value(QStringLiteral("size"));
            // Metadata without a numeric size falls back to the length of the file on disk, so the
            // destination's size limit applies to such objects as well.
            bucketRefusal = rules->refusal(size.isDouble() ? qint64(size.toDouble())
                                                           : QFileInfo(filePath(source.text(0, 0))).size(),
                                           metadata.value(QStringLiteral("mimetype")).toString().toUtf8());
            if (bucketRefusal) {
                outcome = Outcome::OutOfRules;
                return;
            }
            if (!copy) {
                // The file is named by the object's id and stays where it is.
                const PgResult moved = tx.exec("update storage.objects set bucket_id = $2, name = $3,"
                                               " updated_at = now(), last_accessed_at = now()"
                                               " where id = $1::uuid returning id",
                                               {source.text(0, 0), toBucket, to});
                // The row was visible above but not updated, so the row rules forbid the change. A
                // taken destination key does not end here: it raises a unique violation, which
                // fromDbError answers as a duplicate.
                if (moved.rowCount() == 0)
                    outcome = Outcome::Refused;
                return;
            }
            const QString sub = req.caller.userId();
            const QVariant owner = QUuid::fromString(sub).isNull() ? QVariant() : QVariant(sub);
            // The caller, not the source's owner, owns the copy. The metadata goes over unchanged,
            // with eTag and lastModified, as the bytes are the same.
            const PgResult inserted = tx.exec("insert into storage.objects (bucket_id, name, owner, owner_id, metadata,"
                                              " user_metadata) values ($1, $2, $3::uuid, $3::text, $4::jsonb, $5::jsonb)"
                                              " returning id::text",
                                              {toBucket, to, owner, source.json(0, 1), source.json(0, 2)});
            copyId = inserted.text(0, 0);
            const QString target = filePath(copyId);
            // The file is made after the insert, because its name is the new row's id. A failure
            // leaves by the same borrowed I/O code as in upload and ends as an internal error.
            if (!linkObjectFile(filePath(source.text(0, 0)), target)) {
                PgError e;
                e.sqlstate = "58030";
                e.message = QStringLiteral("could not store the object");
                throw DbError(e);
            }
            // Noted only after the file exists. If runAs still fails after this point, the catch
            // below knows which file has lost its row.
            made = target;
        });
    } catch (const DbError &e) {
        if (!made.isEmpty())
            QFile::remove(made);
        if (e.error.sqlstate == "58030")
            return internalError();
        return fromDbError(e.error);
    }
    switch (outcome) {
    case Outcome::NoBucket:
        return noSuchBucket();
    case Outcome::NotFound:
        return noSuchKey();
    case Outcome::Refused:
        return accessDenied(QStringLiteral("new row violates row-level security policy"));
    case Outcome::OutOfRules:
        // Set together with OutOfRules in the callback, so the optional holds a value here.
        return *bucketRefusal;
    case Outcome::Done:
        break;
    }
    if (!copy)
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully moved")}});
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("Id"), copyId},
                                               {QStringLiteral("Key"), toBucket + QLatin1Char('/') + to}});
}

// Answers an object's details without its bytes. Access picks the rules: SignedIn demands a valid
// token, Plain lets a bad one pass as anon, and Public skips the role and asks only whether the
// bucket is public.
HttpResponse StorageService::info(HttpRequest &req, Access access)
{
    QString role;
    if (access == Access::SignedIn && req.caller.token != Caller::Token::Valid)
        return signedInOnly(req.caller);
    if (access != Access::Public) {
        if (auto refused = callerRole(req.caller, access == Access::Plain, &role))
            return *refused;
    }
    const QString bucket = req.param(QStringLiteral("bucket"));
    // Each text must match its route in registerRoutes; with a wrong one objectKey gives an empty
    // key and the request is refused.
    const QString key = objectKey(req, access == Access::SignedIn ? "info/authenticated/"
                                       : access == Access::Public ? "info/public/"
                                                                  : "info/");
    if (!isValidBucket(bucket))
        return noSuchBucket();
    if (!isValidKey(key))
        return invalidKey(key);
    bool bucketShown = true;
    QJsonObject out;
    // Shared by both kinds of transaction below, so the public and the role-bound answers have the
    // same fields. It leaves out empty when there is no row to show.
    const auto read = [&](Tx &tx) {
        const PgResult res = tx.exec(("select id::text, name, version, bucket_id, metadata, user_metadata, "
                                      + iso("created_at") + ", " + iso("updated_at")
                                      + " from storage.objects where bucket_id = $1 and name = $2")
                                         .toUtf8(),
                                     {bucket, key});
        if (res.rowCount() == 0)
            return;
        const QJsonObject metadata = res.json(0, 4).toObject();
        // The "metadata" of the answer is the user_metadata column (index 5); the service's own
        // metadata column is spread over size, content_type, cache_control and etag. The indexes
        // follow the select list above, so a change there has to be made here too.
        out = QJsonObject{{QStringLiteral("id"), res.text(0, 0)},
                          {QStringLiteral("name"), res.text(0, 1)},
                          {QStringLiteral("version"), res.isNull(0, 2) ? QJsonValue() : QJsonValue(res.text(0, 2))},
                          {QStringLiteral("bucket_id"), res.text(0, 3)},
                          {QStringLiteral("size"), metadata.value(QStringLiteral("size"))},
                          {QStringLiteral("content_type"), metadata.value(QStringLiteral("mimetype"))},
                          {QStringLiteral("cache_control"), metadata.value(QStringLiteral("cacheControl"))},
                          {QStringLiteral("etag"), metadata.value(QStringLiteral("eTag"))},
                          {QStringLiteral("metadata"), res.json(0, 5)},
                          {QStringLiteral("last_modified"), res.text(0, 7)},
                          {QStringLiteral("created_at"), res.text(0, 6)}};
    };
    try {
        if (access == Access::Public) {
            // Public buckets are readable by anyone, without policies.
            m_ctx.db->runPrivileged([&](Tx &tx) {
                const PgResult b = tx.exec("select public from storage.buckets where id = $1", {bucket});
                // Stays false for a missing bucket as well, and the object is then not read at
                // all.
                bucketShown = b.rowCount() == 1 && b.raw(0, 0) == "t";
                if (bucketShown)
                    read(tx);
            });
        } else {
            m_ctx.db->runAs(role, claimsFor(req.caller, access == Access::Plain), read, nullptr, true);
        }
    } catch (const DbError &e) {
        return fromDbError(e.error);
    }
    if (!bucketShown)
        return noSuchBucket();
    // A row that was found fills at least its id, so an empty object can only mean that none was
    // seen.
    if (out.isEmpty())
        return noSuchKey();
    return HttpResponse::json(200, out);
}

} // namespace storage
