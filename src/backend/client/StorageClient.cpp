/*
 * Turns object uploads, downloads, removals and link signing into HTTP requests and hands each one
 * to the transport. Keys are checked while the request is being built, so a refused key throws
 * before anything is sent, and the exception reaches whoever awaits the task. An answer that is
 * not ok() becomes a BackendError through storageErrorFromResponse(). Nothing is remembered
 * between calls, but createSignedUrl() reads the transport's base URL after its wait, so client
 * and transport must live until the task ends.
 */
#include "backend/client/StorageClient.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace foundation;

namespace backend::client {

// Values in the JSON body win over the HTTP ones, and each has a fallback for bodies of another
// shape. A reply with HTTP status 400 whose body says "statusCode": "404" is reported as 404.
BackendError storageErrorFromResponse(const BackendResponse &response)
{
    const QJsonObject o = response.errorObject();
    QString message = o.value(QLatin1String("message")).toString();
    // A body without a message, such as an HTML page from a proxy, is quoted instead, cut to 300
    // bytes to keep the error text short.
    if (message.isEmpty())
        message = QString::fromUtf8(response.body.left(300));
    // The semantic status travels as a text in the body.
    const QString statusText = o.value(QLatin1String("statusCode")).toVariant().toString();
    // toInt() gives 0 for a missing or non-numeric text, which selects the HTTP status.
    int status = statusText.toInt();
    if (status == 0)
        status = response.status;
    QString code = o.value(QLatin1String("code")).toString();
    if (code.isEmpty())
        code = o.value(QLatin1String("error")).toString();
    return BackendError::http(status, message, code, response.body);
}

// Splitting keeps empty parts, so "a//b" and "a/" are refused along with "a/../b". Dots inside a
// longer name are fine: "a/..b" passes.
bool StorageClient::isSafeKey(const QString &path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
        return false;
    const QStringList parts = path.split(u'/');
    for (const QString &p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return false;
    return true;
}

// Each component is encoded by itself so that the slashes between them stay separators. The bucket
// has to be a single component, hence the extra slash test.
QString StorageClient::objectPath(const QString &bucket, const QString &path) const
{
    if (!isSafeKey(bucket) || bucket.contains(u'/') || !isSafeKey(path))
        throw BackendError::invalid(QStringLiteral("Invalid storage key"));
    QStringList enc;
    for (const QString &p : path.split(u'/'))
        enc << BackendTransport::segment(p);
    return BackendTransport::segment(bucket) + u'/' + enc.join(u'/');
}

QCoro::Task<QString> StorageClient::upload(QString bucket, QString path, QByteArray data,
                                           QString contentType, bool upsert)
{
    BackendRequest req;
    req.method = "POST";
    req.path = QStringLiteral("/storage/v1/object/") + objectPath(bucket, path);
    req.body = data;
    req.contentType = contentType.toUtf8();
    req.headers.append(qMakePair(QByteArrayLiteral("x-upsert"), QByteArray(upsert ? "true" : "false")));
    req.headers.append(qMakePair(QByteArrayLiteral("cache-control"), QByteArrayLiteral("max-age=3600")));
    req.timeoutMs = 120000;
    const BackendResponse resp = co_await m_transport->send(req);
    if (!resp.ok())
        throw storageErrorFromResponse(resp);
    // Without a "Key" string in the answer the key is put together here: bucket "docs" and path
    // "a/b.txt" give "docs/a/b.txt".
    co_return resp.json().toObject().value(QLatin1String("Key")).toString(bucket + u'/' + path);
}

QCoro::Task<QByteArray> StorageClient::download(QString bucket, QString path, qint64 maxBytes)
{
    BackendRequest req;
    req.path = QStringLiteral("/storage/v1/object/authenticated/") + objectPath(bucket, path);
    req.timeoutMs = 120000;
    // The limit travels with the request instead of being tested here, where the whole body would
    // already be in memory.
    req.maxResponseBytes = maxBytes;
    const BackendResponse resp = co_await m_transport->send(req);
    if (!resp.ok())
        throw storageErrorFromResponse(resp);
    co_return resp.body;
}

// The keys go into the JSON body unencoded, so they bypass objectPath() and are checked here one
// by one. A single bad key refuses the whole batch.
QCoro::Task<QJsonArray> StorageClient::remove(QString bucket, QStringList paths)
{
    QJsonArray prefixes;
    for (const QString &p : paths) {
        if (!isSafeKey(p))
            throw BackendError::invalid(QStringLiteral("Invalid storage key"));
        prefixes.append(p);
    }
    if (!isSafeKey(bucket) || bucket.contains(u'/'))
        throw BackendError::invalid(QStringLiteral("Invalid bucket"));
    BackendRequest req;
    req.method = "DELETE";
    req.path = QStringLiteral("/storage/v1/object/") + BackendTransport::segment(bucket);
    req.body = QJsonDocument(QJsonObject{{QStringLiteral("prefixes"), prefixes}}).toJson(QJsonDocument::Compact);
    req.contentType = "application/json";
    const BackendResponse resp = co_await m_transport->send(req);
    if (!resp.ok())
        throw storageErrorFromResponse(resp);
    co_return resp.json().toArray();
}

QCoro::Task<QUrl> StorageClient::createSignedUrl(QString bucket, QString path, int expiresInSecs)
{
    BackendRequest req;
    req.method = "POST";
    req.path = QStringLiteral("/storage/v1/object/sign/") + objectPath(bucket, path);
    req.body = QJsonDocument(QJsonObject{{QStringLiteral("expiresIn"), expiresInSecs}}).toJson(QJsonDocument::Compact);
    req.contentType = "application/json";
    const BackendResponse resp = co_await m_transport->send(req);
    if (!resp.ok())
        throw storageErrorFromResponse(resp);
    // The field is accepted in two spellings, "signedURL" first.
    QString rel = resp.json().toObject().value(QLatin1String("signedURL")).toString();
    if (rel.isEmpty())
        rel = resp.json().toObject().value(QLatin1String("signedUrl")).toString();
    if (rel.isEmpty())
        throw BackendError::decode(QStringLiteral("No signed URL in the answer"));
    if (rel.startsWith(QLatin1String("http://")) || rel.startsWith(QLatin1String("https://")))
        co_return QUrl(rel);
    if (!rel.startsWith(u'/'))
        rel.prepend(u'/');
    // Joined in encoded form so that escapes and the query stay as the server wrote them:
    // "/object/sign/docs/a%20b.txt?token=x" is appended to the base URL plus "/storage/v1".
    co_return QUrl::fromEncoded(m_transport->baseUrl().toEncoded() + "/storage/v1" + rel.toUtf8());
}

} // namespace backend::client

#include "moc_StorageClient.cpp"
