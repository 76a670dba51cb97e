/*
 * Decides whether an object may enter a bucket, and builds the 413 and 415 answers for one that
 * may not. The bucket's row is read inside the caller's transaction into BucketRules, whose
 * refusal() then checks type and size. BucketLimits keeps just the size limits between requests,
 * under a read-write lock: loadBucketLimits() fills it from the database, and uploadBodyLimit()
 * consults it without a query to bound a request body.
 */
#include "storage/BucketRules.h"

#include "core/Db.h"
#include "core/ServerContext.h"
#include "storage/StorageService.h"

#include <QJsonArray>

#include <limits>

namespace storage {

namespace {

// "Type/Subtype; charset=x" -> "type/subtype".
QString essence(const QByteArray &mimeType)
{
    const qsizetype semicolon = mimeType.indexOf(';');
    return QString::fromUtf8(semicolon < 0 ? mimeType : mimeType.left(semicolon)).trimmed().toLower();
}

} // namespace

std::optional<BucketRules> BucketRules::read(Tx &tx, const QString &bucket)
{
    // A null type list is read as an empty one, which allowsType() takes as any type.
    const PgResult b = tx.exec("select file_size_limit, coalesce(array_to_json(allowed_mime_types), '[]')"
                               " from storage.buckets where id = $1",
                               {bucket});
    if (b.rowCount() == 0)
        return std::nullopt;
    BucketRules rules;
    // Null leaves the limit unset, while a stored 0 is a real limit that lets only empty objects
    // pass.
    if (!b.isNull(0, 0))
        rules.sizeLimit = b.text(0, 0).toLongLong();
    for (const QJsonValue &v : b.json(0, 1).toArray())
        if (v.isString())
            rules.allowedTypes.append(v.toString());
    return rules;
}

bool BucketRules::allowsType(const QByteArray &mimeType) const
{
    if (allowedTypes.isEmpty())
        return true;
    const QString wanted = essence(mimeType);
    const qsizetype slash = wanted.indexOf(QLatin1Char('/'));
    // Once a bucket lists types, an object without a type, or with nothing before the slash, is
    // refused even by a full wildcard.
    if (slash <= 0)
        return false;
    for (const QString &allowed : allowedTypes) {
        const QString a = essence(allowed.toUtf8());
        if (a == wanted || a == QLatin1String("*/*"))
            return true;
        if (a.endsWith(QLatin1String("/*")) && a.size() == slash + 2 && a.startsWith(wanted.left(slash + 1)))
            return true;
    }
    return false;
}

std::optional<HttpResponse> BucketRules::refusal(qint64 size, const QByteArray &mimeType) const
{
    // Type is checked first, so an object that fails both checks gets the 415.
    if (!allowsType(mimeType))
        return invalidMimeType(mimeType);
    if (!allowsSize(size))
        return entityTooLarge();
    return std::nullopt;
}

HttpResponse entityTooLarge()
{
    return storageError(413, QStringLiteral("EntityTooLarge"), QStringLiteral("Payload too large"),
                        QStringLiteral("The object exceeded the maximum allowed size"));
}

HttpResponse invalidMimeType(const QByteArray &mimeType)
{
    return storageError(415, QStringLiteral("InvalidMimeType"), QStringLiteral("invalid_mime_type"),
                        QStringLiteral("mime type %1 is not supported").arg(QString::fromUtf8(mimeType)));
}

void BucketLimits::note(const QString &bucket, const BucketRules &rules)
{
    QWriteLocker lock(&m_lock);
    // A lifted limit has to leave the map, or uploadBodyLimit() would go on applying the old one.
    if (rules.sizeLimit)
        m_limits.insert(bucket, *rules.sizeLimit);
    else
        m_limits.remove(bucket);
}

void BucketLimits::forget(const QString &bucket)
{
    QWriteLocker lock(&m_lock);
    m_limits.remove(bucket);
}

std::optional<qint64> BucketLimits::limitOf(const QString &bucket) const
{
    QReadLocker lock(&m_lock);
    const auto it = m_limits.constFind(bucket);
    if (it == m_limits.constEnd())
        return std::nullopt;
    return *it;
}

// The storage service's side: the limits known at its start, and the
// limit an upload's head is held to.

void StorageService::loadBucketLimits()
{
    try {
        m_ctx.db->runPrivileged([&](Tx &tx) {
            const PgResult res = tx.exec("select id, file_size_limit from storage.buckets where file_size_limit is not null");
            for (int i = 0; i < res.rowCount(); ++i) {
                BucketRules rules;
                rules.sizeLimit = res.text(i, 1).toLongLong();
                m_limits.note(res.text(i, 0), rules);
            }
        });
    } catch (const DbError &) {
        // Learnt from the uploads then.
    }
}

qint64 StorageService::uploadBodyLimit(const HttpRequest &req) const
{
    const std::optional<qint64> limit = m_limits.limitOf(req.param(QStringLiteral("bucket")));
    if (!limit)
        return std::numeric_limits<qint64>::max();
    const bool multipart = req.header("content-type").toLower().startsWith("multipart/form-data");
    // A form body is larger than the file inside it, so it may exceed the bucket's limit by
    // kMultipartFields.
    return *limit + (multipart ? kMultipartFields : 0);
}

} // namespace storage
