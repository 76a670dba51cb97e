/*
 * Calls an edge function over the shared transport and sorts the answer into a result or an error.
 * invoke turns a JSON value into bytes and hands over to invokeRaw, which builds the path, sends
 * the request and checks the answer. Failures reach the caller as a BackendError when the task is
 * awaited.
 */
#include "backend/client/FunctionsClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace foundation;

namespace backend::client {

// Borrows the parser of BackendResponse, so an empty body gives Undefined and a body that is not
// JSON throws.
QJsonValue FunctionResponse::json() const
{
    BackendResponse r;
    r.body = body;
    return r.json();
}

QCoro::Task<FunctionResponse> FunctionsClient::invoke(QString name, QJsonValue body, QByteArray method,
                                                      QList<QPair<QByteArray, QByteArray>> headers)
{
    QByteArray data;
    QByteArray type;
    if (body.isObject())
        data = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        data = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    // An empty object still serialises to "{}" and gets the type; a bare string, number, bool or
    // null leaves the request without a body.
    if (!data.isEmpty())
        type = "application/json";
    co_return co_await invokeRaw(name, data, type, method, headers);
}

QCoro::Task<FunctionResponse> FunctionsClient::invokeRaw(QString name, QByteArray body,
                                                         QByteArray contentType, QByteArray method,
                                                         QList<QPair<QByteArray, QByteArray>> headers)
{
    // The name may carry a sub-path; each segment is encoded and ".." refused.
    QStringList segs;
    // split keeps empty parts, so "", "/a" and "a//b" are refused too, while "jobs/run" gives
    // "/functions/v1/jobs/run".
    for (const QString &s : name.split(u'/')) {
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String(".."))
            throw BackendError::invalid(QStringLiteral("Invalid function name"));
        segs << BackendTransport::segment(s);
    }
    BackendRequest req;
    req.method = method;
    req.path = QStringLiteral("/functions/v1/") + segs.join(u'/');
    req.body = body;
    req.contentType = contentType;
    req.headers = headers;
    req.timeoutMs = 120000;
    const BackendResponse resp = co_await m_transport->send(req);
    // Looked at before the status, so a relay failure is told apart from the function's own error
    // whatever status it carries.
    if (resp.header("x-relay-error") == "true") {
        BackendError e = BackendError::http(resp.status, QStringLiteral("Relay Error invoking the Edge Function"),
                                            QStringLiteral("relay_error"), resp.body);
        throw e;
    }
    if (!resp.ok()) {
        QString message = QStringLiteral("Edge Function returned a non-2xx status code");
        QString code = QStringLiteral("functions_http_error");
        // The text in the body is an extra: if it is not JSON, the caller still gets the status
        // and the raw body.
        try {
            const QJsonObject o = resp.json().toObject();
            if (o.value(QLatin1String("message")).isString())
                message += QStringLiteral(": ") + o.value(QLatin1String("message")).toString();
            else if (o.value(QLatin1String("error")).isString())
                message += QStringLiteral(": ") + o.value(QLatin1String("error")).toString();
        } catch (const BackendError &) {
        }
        throw BackendError::http(resp.status, message, code, resp.body);
    }
    FunctionResponse out;
    out.status = resp.status;
    out.body = resp.body;
    out.contentType = resp.header("content-type");
    co_return out;
}

} // namespace backend::client

#include "moc_FunctionsClient.cpp"
