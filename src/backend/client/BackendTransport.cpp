/*
 * Sends HTTP requests for the client's modules and hands back status, headers and body. send()
 * picks the bearer for the request's auth mode and lets sendWith() make one attempt; when the
 * answer refuses a session token, it asks for a renewed one and tries once more. An HTTP error
 * status comes back as an ordinary response, while timeouts, oversized answers and failures
 * without a status are thrown as BackendError. Replies under way are kept in m_running so that
 * cancelAll() can abort them.
 */
#include "backend/client/BackendTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

using namespace foundation;

namespace backend::client {

QJsonValue BackendResponse::json() const
{
    const QByteArray trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapping in an array lets bare scalars ("registered", 3, null) parse too.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + trimmed + "]", &err);
    // The size check turns away a body such as 1,2, which parses once wrapped but holds two
    // values.
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw BackendError::decode(QStringLiteral("The response is not valid JSON"));
    return doc.array().at(0);
}

// A body that is empty, unreadable or not an object gives an empty object, so callers can look up
// error fields without catching anything.
QJsonObject BackendResponse::errorObject() const
{
    try {
        return json().toObject();
    } catch (const BackendError &) {
        return {};
    }
}

BackendError::Kind classifyNetworkError(int code)
{
    switch (static_cast<QNetworkReply::NetworkError>(code)) {
    case QNetworkReply::TimeoutError:
        return BackendError::Kind::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return BackendError::Kind::Cancelled;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return BackendError::Kind::NotConnected;
    default:
        return BackendError::Kind::Network;
    }
}

BackendTransport::BackendTransport(const QUrl &baseUrl, const QString &publicKey, QObject *parent)
    : QObject(parent), m_base(baseUrl), m_key(publicKey), m_nam(new QNetworkAccessManager(this))
{
    // Request paths are appended as they are, so a base ending in "/api/" is cut to "/api" to keep
    // "/x" from becoming "/api//x".
    QString p = m_base.path();
    while (p.endsWith(u'/'))
        p.chop(1);
    m_base.setPath(p);
}

BackendTransport::~BackendTransport() { cancelAll(); }

QString BackendTransport::segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The path must arrive already encoded (segment() does this for one part), while query names and
// values are encoded here: "a" with "1&2" becomes a=1%262. Pairs keep their order, and repeated
// names stay.
QUrl BackendTransport::urlFor(const QString &path, const QList<QPair<QString, QString>> &query) const
{
    QByteArray url = m_base.toEncoded() + path.toUtf8();
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto &[k, v] : query) {
            if (!q.isEmpty())
                q += '&';
            q += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
        }
        url += '?' + q;
    }
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

void BackendTransport::cancelAll()
{
    // The loop walks a copy because abort() makes the reply finish, which can resume sendWith()
    // and change m_running meanwhile.
    const auto running = m_running;
    for (QNetworkReply *r : running)
        if (r)
            r->abort();
}

QCoro::Task<BackendResponse> BackendTransport::send(BackendRequest request)
{
    // The transport may be destroyed during any wait below, so this pointer is checked before
    // members are used again.
    QPointer<BackendTransport> self(this);
    if (request.cancel && request.cancel->isCancelled())
        throw BackendError::cancelled();
    QString bearer;
    switch (request.auth) {
    case BackendRequest::Auth::Session:
    case BackendRequest::Auth::User:
        if (m_tokenProvider)
            bearer = co_await m_tokenProvider();
        if (!self)
            throw BackendError::cancelled();
        // Without a session token, User fails before anything is sent, while Session falls back to
        // the public key.
        if (bearer.isEmpty() && request.auth == BackendRequest::Auth::User)
            throw BackendError::noSession();
        if (bearer.isEmpty())
            bearer = m_key;
        break;
    case BackendRequest::Auth::Anon:
        bearer = m_key;
        break;
    case BackendRequest::Auth::Bearer:
        bearer = request.bearer;
        break;
    case BackendRequest::Auth::None:
        break;
    }
    BackendResponse resp = co_await sendWith(request, bearer);
    // A user token the backend turned away although it looked valid here
    // (this machine's clock behind the backend's, a token that ran out on
    // the way): the session is renewed and the request sent once more.
    const bool userToken = request.auth == BackendRequest::Auth::Session || request.auth == BackendRequest::Auth::User;
    // The public key is left out because there is no session behind it to renew. The second answer
    // is returned whatever it says, so a token refused again cannot cause a loop; an empty renewed
    // token leaves the first refusal as the result.
    if (userToken && self && m_tokenRenewer && bearer != m_key && refusesBearerToken(resp)) {
        const QString renewed = co_await m_tokenRenewer(bearer);
        if (!self)
            throw BackendError::cancelled();
        if (!renewed.isEmpty())
            resp = co_await sendWith(request, renewed);
    }
    co_return resp;
}

namespace {
// The account service's refusal of a run-out token: the error code
// "bad_jwt" with a message that names the expiry. Code and message are read
// as the account module reads its errors (authErrorFromResponse()).
bool accountServiceRefusesRunOutToken(const BackendResponse &response, const QJsonObject &o)
{
    if (response.status != 401 && response.status != 403)
        return false;
    QString message;
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) {
            message = v.toString();
            break;
        }
    }
    QString code;
    // Only a string counts as the code. With {"code": 403, "error_code": "bad_jwt", "msg": "token
    // is expired"} the number is passed over, "bad_jwt" is taken and the answer counts as a
    // run-out token. "error" serves as the code only when it was not already used as the message.
    if (o.value(QLatin1String("code")).isString())
        code = o.value(QLatin1String("code")).toString();
    else if (o.value(QLatin1String("error_code")).isString())
        code = o.value(QLatin1String("error_code")).toString();
    else if (o.value(QLatin1String("error")).isString() && message != o.value(QLatin1String("error")).toString())
        code = o.value(QLatin1String("error")).toString();
    if (code.isEmpty())
        code = QString::fromUtf8(response.header("x-sb-error-code"));
    if (message.isEmpty())
        message = QString::fromUtf8(response.body.left(300));
    return code == QLatin1String("bad_jwt") && message.contains(QLatin1String("expired"), Qt::CaseInsensitive);
}
} // namespace

// The account service's form is tested first because it may come with 403; the other signs count
// only with 401. A plain 401 without any of them is no reason to renew.
bool refusesBearerToken(const BackendResponse &response)
{
    const QJsonObject o = response.errorObject();
    if (accountServiceRefusesRunOutToken(response, o))
        return true;
    if (response.status != 401)
        return false;
    if (response.header("www-authenticate").contains("invalid_token"))
        return true;
    const QString code = o.value(QLatin1String("code")).toString();
    return code == QLatin1String("PGRST301") || code == QLatin1String("PGRST303")
           || o.value(QLatin1String("message")).toString() == QLatin1String("Invalid JWT");
}

// Makes a single attempt. The request is held by reference across the wait, so the caller must
// keep it alive until the task ends, as send() does with its own copy.
QCoro::Task<BackendResponse> BackendTransport::sendWith(const BackendRequest &request, QString bearer)
{
    QPointer<BackendTransport> self(this);
    if (request.cancel && request.cancel->isCancelled())
        throw BackendError::cancelled();
    QNetworkRequest req(urlFor(request.path, request.query));
    req.setRawHeader("apikey", m_key.toUtf8());
    if (!bearer.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    req.setRawHeader("X-Client-Info", "korvana-desktop/0.1");
    if (!request.contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    // Set last, so a header given by the request replaces one of the same name set above.
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    // Redirects are not followed: the caller sees the 3xx answer, and the key and token are not
    // carried on to another address.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = m_nam->sendCustomRequest(req, request.method, request.body);
    m_running.insert(reply);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    // A timeout of zero or less means no limit. Each attempt starts its own timer, so a request
    // sent twice may take longer than timeoutMs.
    if (request.timeoutMs > 0)
        timer.start(request.timeoutMs);
    bool tooLarge = false;
    if (request.maxResponseBytes > 0) {
        const qint64 limit = request.maxResponseBytes;
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [reply, limit, &tooLarge](qint64 received, qint64 total) {
                             // The announced size stops a large answer early: with a limit of
                             // 1000, a total of 5000 aborts at the first report. An unknown total
                             // is -1 and never exceeds the limit, so the received count decides
                             // then.
                             if (!tooLarge && (received > limit || total > limit)) {
                                 tooLarge = true;
                                 reply->abort();
                             }
                         });
    }
    int cancelId = -1;
    if (request.cancel) {
        QPointer<QNetworkReply> guard(reply);
        cancelId = request.cancel->onCancel([guard] {
            // Queued, so that abort() runs from the event loop of the reply's thread and not
            // inside the code that cancels; the reply may be gone by then, hence the second check.
            QMetaObject::invokeMethod(guard, [guard] {
                if (guard)
                    guard->abort();
            }, Qt::QueuedConnection);
        });
    }

    co_await reply;
    timer.stop();
    if (request.cancel && cancelId >= 0)
        request.cancel->removeCallback(cancelId);
    if (self)
        m_running.remove(reply);
    // Deletion waits for the event loop, so the reply can still be read below as long as no
    // further wait is added.
    reply->deleteLater();

    const auto err = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The flags come before the reply's own error, because abort() reports a cancelled operation
    // whoever called it.
    if (timedOut) {
        if (self)
            setReachable(false);
        throw BackendError(BackendError::Kind::TimedOut, QStringLiteral("The request timed out."),
                           QStringLiteral("timed_out"));
    }
    if (tooLarge) {
        // The service answered; what it sent is more than the caller takes
        // (the part received is not passed on).
        throw BackendError(BackendError::Kind::Decode, QStringLiteral("The answer is larger than allowed."),
                           QStringLiteral("too_large"));
    }
    // Status 0 means that no HTTP answer came. A 404 also sets the reply's error but has a status,
    // so it goes on as a response. Cancelling says nothing about the network and leaves
    // reachability alone.
    if (status == 0 && err != QNetworkReply::NoError) {
        const auto kind = classifyNetworkError(err);
        if (kind == BackendError::Kind::Cancelled)
            throw BackendError::cancelled();
        if (self)
            setReachable(false);
        throw BackendError(kind, reply->errorString(), QStringLiteral("network_error"));
    }
    if (!self)
        throw BackendError::cancelled();
    // Any answer counts, even a 500: the service was reached.
    setReachable(true);

    BackendResponse resp;
    resp.status = status;
    resp.body = reply->readAll();
    // Names are stored in lower case, the form in which lookups such as "www-authenticate" ask for
    // them.
    for (const auto &pair : reply->rawHeaderPairs())
        resp.headers.insert(pair.first.toLower(), pair.second);
    co_return resp;
}

void BackendTransport::setReachable(bool reachable)
{
    // Signals only a change, so repeated failures announce the loss once.
    if (m_reachable == reachable)
        return;
    m_reachable = reachable;
    Q_EMIT reachabilityChanged(reachable);
}

} // namespace backend::client

#include "moc_BackendTransport.cpp"
