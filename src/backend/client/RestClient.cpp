/*
 * Turns chained calls into one PostgREST request and sends it, handing back the answer as JSON,
 * raw bytes or a page with a row count. The chained calls only collect state in the builder;
 * nothing goes out until an execute variant has request() assemble path, query, body and headers.
 * The result passes by value to the matching send coroutine, which awaits the transport and throws
 * a BackendError for an answer that is not ok. The method defaults to GET, and the last call that
 * sets a method decides it, while filters, sort keys and preferences add up.
 */
#include "backend/client/RestClient.h"

#include <QJsonDocument>
#include <QUuid>

using namespace foundation;

namespace backend::client {

BackendError restErrorFromResponse(const BackendResponse &response)
{
    const QJsonObject o = response.errorObject();
    QString message = o.value(QLatin1String("message")).toString();
    // An answer without a JSON message, such as a proxy's plain text, still yields something to
    // show. The cut is at 300 bytes, not characters.
    if (message.isEmpty())
        message = QString::fromUtf8(response.body.left(300));
    // The code may arrive as a JSON number or a string; going through QVariant keeps both, where
    // QJsonValue::toString() would turn a number into an empty string.
    BackendError e = BackendError::http(response.status, message,
                                        o.value(QLatin1String("code")).toVariant().toString(),
                                        response.body);
    e.setDetails(o.value(QLatin1String("details")).toString());
    e.setHint(o.value(QLatin1String("hint")).toString());
    return e;
}

QueryBuilder::QueryBuilder(RestClient *rest, QString table) : m_rest(rest), m_table(std::move(table)) {}

QueryBuilder QueryBuilder::rpc(RestClient *rest, const QString &name, const QJsonObject &params)
{
    QueryBuilder b(rest, name);
    b.m_rpc = true;
    b.m_method = "POST";
    b.m_body = params;
    return b;
}

QString QueryBuilder::literal(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QUuid)
        return value.toUuid().toString(QUuid::WithoutBraces);
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Converted to UTC so that the text carries its zone: 12:00 at +02:00 is sent as
    // 10:00:00.000Z.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    // A null variant ends up as empty text, so eq() with one compares against an empty string;
    // testing for SQL null takes is().
    return value.toString();
}

QueryBuilder &QueryBuilder::select(const QString &columns)
{
    m_select = columns;
    return *this;
}

QueryBuilder &QueryBuilder::filter(const QString &column, const QString &op, const QString &value)
{
    // Appended, never replaced, so two conditions on one column both hold: gte("n", 5) and lt("n",
    // 9) send n=gte.5 and n=lt.9.
    m_query.append({column, op + u'.' + value});
    return *this;
}

QueryBuilder &QueryBuilder::eq(const QString &c, const QVariant &v) { return filter(c, QStringLiteral("eq"), literal(v)); }
QueryBuilder &QueryBuilder::neq(const QString &c, const QVariant &v) { return filter(c, QStringLiteral("neq"), literal(v)); }
QueryBuilder &QueryBuilder::gt(const QString &c, const QVariant &v) { return filter(c, QStringLiteral("gt"), literal(v)); }
QueryBuilder &QueryBuilder::gte(const QString &c, const QVariant &v) { return filter(c, QStringLiteral("gte"), literal(v)); }
QueryBuilder &QueryBuilder::lt(const QString &c, const QVariant &v) { return filter(c, QStringLiteral("lt"), literal(v)); }
QueryBuilder &QueryBuilder::lte(const QString &c, const QVariant &v) { return filter(c, QStringLiteral("lte"), literal(v)); }
QueryBuilder &QueryBuilder::like(const QString &c, const QString &p) { return filter(c, QStringLiteral("like"), p); }
QueryBuilder &QueryBuilder::ilike(const QString &c, const QString &p) { return filter(c, QStringLiteral("ilike"), p); }
QueryBuilder &QueryBuilder::is(const QString &c, const QString &v) { return filter(c, QStringLiteral("is"), v); }

QueryBuilder &QueryBuilder::in(const QString &column, const QVariantList &values)
{
    QStringList parts;
    for (const QVariant &v : values) {
        QString s = literal(v);
        // Values with reserved characters are double-quoted.
        if (s.contains(u',') || s.contains(u'(') || s.contains(u')') || s.contains(u'"')
            || s.contains(u'\\') || s.contains(u' ')) {
            // Backslashes must be doubled before quotes are escaped; the other way round, the
            // backslash just added for a quote would be doubled too and the quote would end the
            // value early. a"b becomes "a\"b".
            s.replace(u'\\', QStringLiteral("\\\\"));
            s.replace(u'"', QStringLiteral("\\\""));
            s = u'"' + s + u'"';
        }
        parts << s;
    }
    // The values 1 and "a,b" give in.(1,"a,b"): the quotes keep the inner comma from splitting the
    // second value.
    return filter(column, QStringLiteral("in"), u'(' + parts.join(u',') + u')');
}

QueryBuilder &QueryBuilder::order(const QString &column, bool ascending, std::optional<bool> nullsFirst)
{
    QString o = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nullsFirst)
        o += *nullsFirst ? QStringLiteral(".nullsfirst") : QStringLiteral(".nullslast");
    // The first call gives the main sort key and later ones break ties. Without nullsFirst the
    // server's default placement of nulls applies.
    m_order << o;
    return *this;
}

QueryBuilder &QueryBuilder::limit(int count)
{
    m_limit = count;
    return *this;
}

QueryBuilder &QueryBuilder::range(int from, int to)
{
    m_offset = from;
    // Both ends count, hence the + 1: range(500, 999) gives offset 500 and limit 500. This shares
    // m_limit with limit(), so whichever is called last wins.
    m_limit = to - from + 1;
    return *this;
}

QueryBuilder &QueryBuilder::single()
{
    m_single = true;
    return *this;
}

QueryBuilder &QueryBuilder::countExact()
{
    // Keeps the preference from being listed twice when the call is repeated.
    if (!m_prefer.contains(QStringLiteral("count=exact")))
        m_prefer.append(QStringLiteral("count=exact"));
    return *this;
}

QueryBuilder &QueryBuilder::cancellable(const foundation::CancellationToken &token)
{
    m_cancel = token;
    return *this;
}

QueryBuilder &QueryBuilder::insert(const QJsonValue &rows)
{
    m_method = "POST";
    m_body = rows;
    return *this;
}

QueryBuilder &QueryBuilder::upsert(const QJsonValue &rows, const QString &onConflict, bool ignoreDuplicates)
{
    m_method = "POST";
    m_body = rows;
    // This preference is what sets an upsert apart from insert(), which sends the same POST.
    m_prefer << (ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                  : QStringLiteral("resolution=merge-duplicates"));
    if (!onConflict.isEmpty())
        m_query.append({QStringLiteral("on_conflict"), onConflict});
    return *this;
}

QueryBuilder &QueryBuilder::update(const QJsonObject &values)
{
    m_method = "PATCH";
    m_body = values;
    return *this;
}

QueryBuilder &QueryBuilder::remove()
{
    // Like update(), this names no rows itself: the chained filters choose them, and without one
    // the request addresses the whole table.
    m_method = "DELETE";
    return *this;
}

// Works on copies of the query and preferences, so calling it again gives the same request.
// from("profiles").select("name").eq("id", 7).limit(1) becomes GET /rest/v1/profiles with id=eq.7,
// select=name and limit=1.
BackendRequest QueryBuilder::request() const
{
    BackendRequest req;
    req.method = m_method;
    req.path = (m_rpc ? QStringLiteral("/rest/v1/rpc/") : QStringLiteral("/rest/v1/"))
               + BackendTransport::segment(m_table);
    req.query = m_query;
    const bool isRead = m_method == "GET";
    if (m_select)
        req.query.append({QStringLiteral("select"), *m_select});
    if (!m_order.isEmpty())
        req.query.append({QStringLiteral("order"), m_order.join(u',')});
    if (m_limit)
        req.query.append({QStringLiteral("limit"), QString::number(*m_limit)});
    if (m_offset)
        req.query.append({QStringLiteral("offset"), QString::number(*m_offset)});
    QStringList prefer = m_prefer;
    // Tested before the write branch because a procedure call is a POST as well and would
    // otherwise pick up a return= preference meant for table writes.
    if (m_rpc) {
        req.body = QJsonDocument(m_body.toObject()).toJson(QJsonDocument::Compact);
        req.contentType = "application/json";
    } else if (!isRead) {
        // A chained select asks for the written rows back.
        prefer << (m_select ? QStringLiteral("return=representation")
                            : QStringLiteral("return=minimal"));
        if (m_method != "DELETE") {
            // QJsonDocument takes only an array or an object, so several rows and a single row
            // need separate paths. A body that is neither is sent as an empty object.
            if (m_body.isArray())
                req.body = QJsonDocument(m_body.toArray()).toJson(QJsonDocument::Compact);
            else
                req.body = QJsonDocument(m_body.toObject()).toJson(QJsonDocument::Compact);
            req.contentType = "application/json";
        }
    }
    if (!prefer.isEmpty())
        req.headers.append(qMakePair(QByteArrayLiteral("Prefer"), prefer.join(u',').toUtf8()));
    req.cancel = m_cancel;
    // The answer is then the object itself, not an array holding one.
    if (m_single)
        req.headers.append(qMakePair(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/vnd.pgrst.object+json")));
    return req;
}

// Not a coroutine itself: request() runs during the call and its result is moved into the
// coroutine's own parameter, which is why a temporary builder may be gone before the answer
// arrives.
QCoro::Task<QJsonValue> QueryBuilder::execute() const { return m_rest->send(request()); }

QCoro::Task<QByteArray> QueryBuilder::executeBytes() const { return m_rest->sendBytes(request()); }

QCoro::Task<QueryBuilder::Page> QueryBuilder::executePage() const { return m_rest->sendPage(request()); }

QCoro::Task<QJsonValue> RestClient::send(BackendRequest request)
{
    const BackendResponse resp = co_await m_transport->send(request);
    if (!resp.ok())
        throw restErrorFromResponse(resp);
    co_return resp.json();
}

QCoro::Task<QByteArray> RestClient::sendBytes(BackendRequest request)
{
    const BackendResponse resp = co_await m_transport->send(request);
    if (!resp.ok())
        throw restErrorFromResponse(resp);
    co_return resp.body;
}

QCoro::Task<QueryBuilder::Page> RestClient::sendPage(BackendRequest request)
{
    const BackendResponse resp = co_await m_transport->send(request);
    if (!resp.ok())
        throw restErrorFromResponse(resp);
    QueryBuilder::Page page{resp.body, std::nullopt};
    // "0-499/5000" or "*/0"; "*" where nothing was counted.
    const QByteArray range = resp.header("content-range");
    // For "0-499/5000" the text after the slash gives 5000. With "*" the number parse fails and
    // total stays unset, which callers can tell apart from a counted 0. A missing header has no
    // slash and also leaves it unset.
    const qsizetype slash = range.lastIndexOf('/');
    if (slash >= 0) {
        bool ok = false;
        const qint64 total = range.mid(slash + 1).trimmed().toLongLong(&ok);
        if (ok && total >= 0)
            page.total = total;
    }
    co_return page;
}

// The parameters are taken by value because the coroutine may outlive the caller's temporaries. No
// query is set here; rpcQuery() is the way to filter or page the result.
QCoro::Task<QJsonValue> RestClient::rpc(QString name, QJsonObject params,
                                        std::optional<foundation::CancellationToken> cancel)
{
    BackendRequest req;
    req.cancel = cancel;
    req.method = "POST";
    req.path = QStringLiteral("/rest/v1/rpc/") + BackendTransport::segment(name);
    req.body = QJsonDocument(params).toJson(QJsonDocument::Compact);
    req.contentType = "application/json";
    co_return co_await send(req);
}

} // namespace backend::client

#include "moc_RestClient.cpp"
