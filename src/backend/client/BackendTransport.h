#pragma once

// The one HTTP transport under every backend module: base URL, the public
// key headers, the bearer token, time-outs, error classification.

#include "foundation/Async.h"
#include "backend/client/BackendError.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <functional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;

namespace backend::client {

struct BackendRequest
{
    enum class Auth {
        Session,   // the signed-in user's token (refreshed when near expiry), else the public key
        User,      // as Session, but signed out the request is not sent (BackendError::noSession)
        Anon,      // the public key
        Bearer,    // the token in `bearer`
        None,      // no Authorization header
    };

    QByteArray method = "GET";
    QString path;                                 // e.g. "/auth/v1/token"; already encoded
    QList<QPair<QString, QString>> query;         // plain texts; encoded by the transport
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray contentType;                       // set with a body
    Auth auth = Auth::Session;
    QString bearer;
    int timeoutMs = 30000;
    // The most bytes of answer taken (0: any); a larger answer is dropped as
    // soon as it is announced or received, with a decode error "too_large".
    qint64 maxResponseBytes = 0;
    // Cancelling aborts the request; its caller gets a cancellation error.
    std::optional<foundation::CancellationToken> cancel;
};

struct BackendResponse
{
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // names lower-cased

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    bool ok() const { return status >= 200 && status < 300; }
    // Parses the body as any JSON value (also bare scalars); Undefined when
    // the body is empty, throws BackendError::decode when it is not JSON.
    QJsonValue json() const;
    // The body as a JSON object, for reading an error: empty when the body
    // is not a JSON object (never throws).
    QJsonObject errorObject() const;
};

class BackendTransport : public QObject
{
    Q_OBJECT
public:
    BackendTransport(const QUrl &baseUrl, const QString &publicKey, QObject *parent = nullptr);
    ~BackendTransport() override;

    QUrl baseUrl() const { return m_base; }
    QString publicKey() const { return m_key; }

    // Supplies the bearer for Auth::Session requests (empty = signed out).
    void setSessionTokenProvider(std::function<QCoro::Task<QString>()> provider)
    {
        m_tokenProvider = std::move(provider);
    }
    // Renews the session after the backend turned its token away as run out
    // or invalid (given the refused token); answers the bearer to send
    // again, empty when there is none. An Auth::Session or Auth::User
    // request refused so is sent once more with it.
    void setSessionTokenRenewer(std::function<QCoro::Task<QString>(QString refused)> renewer)
    {
        m_tokenRenewer = std::move(renewer);
    }

    // Sends the request. Answers with any HTTP status are returned; transport
    // failures throw BackendError (TimedOut / NotConnected / Network /
    // Cancelled).
    QCoro::Task<BackendResponse> send(BackendRequest request);

    // Aborts every running request; their callers get a cancellation error.
    void cancelAll();

    // Full URL of a path with an encoded query.
    QUrl urlFor(const QString &path, const QList<QPair<QString, QString>> &query = {}) const;

    // Percent-encodes one path segment (everything but unreserved characters).
    static QString segment(const QString &text);

    QNetworkAccessManager *network() const { return m_nam; }

    // Whether the last request reached the backend (any HTTP answer counts);
    // false after a request failed for the network (time-out, no connection).
    bool isReachable() const { return m_reachable; }

Q_SIGNALS:
    // The backend became unreachable, or answered again after that.
    void reachabilityChanged(bool reachable);

private:
    void setReachable(bool reachable);
    QCoro::Task<BackendResponse> sendWith(const BackendRequest &request, QString bearer);

    QUrl m_base;
    QString m_key;
    QNetworkAccessManager *m_nam = nullptr;
    std::function<QCoro::Task<QString>()> m_tokenProvider;
    std::function<QCoro::Task<QString>(QString)> m_tokenRenewer;
    QSet<QNetworkReply *> m_running;
    bool m_reachable = true;
};

// Whether an answer turns the request's bearer token away as run out or
// invalid (the data API's PGRST301/PGRST303, the functions' "Invalid JWT"),
// or, for the account service, as run out ("bad_jwt" naming the expiry; a
// token it cannot verify at all is not renewed there).
bool refusesBearerToken(const BackendResponse &response);

// Classifies a QNetworkReply error code into the client's error kinds.
BackendError::Kind classifyNetworkError(int qNetworkReplyError);

} // namespace backend::client
